/*
 * Writes a size as text and parses it back, using to_chars and from_chars because they ignore the
 * locale. The parser moves one string view forward token by token, and the first mismatch gives a
 * zero size, never a half-filled one.
 */
#include "platform/foundation/CGGeometryStrings.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace platform {

namespace {
std::string formatNumber(double number) {
  char buffer[32];
  // The shortest form of a double takes at most 24 characters, so the buffer always suffices.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

void skipBlanks(std::string_view& text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
}

bool consume(std::string_view& text, char expected) {
  skipBlanks(text);
  if (text.empty() || text.front() != expected)
    return false;
  text.remove_prefix(1);
  return true;
}

std::optional<double> consumeNumber(std::string_view& text) {
  skipBlanks(text);
  double number = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars also accepts "inf" and "nan", hence the finite test. On success "6000, 4000}"
  // leaves ", 4000}" for the next token.
  if (result.ec != std::errc() || !std::isfinite(number))
    return std::nullopt;
  text.remove_prefix(static_cast<size_t>(result.ptr - text.data()));
  return number;
}
}  // namespace

std::string NSStringFromCGSize(CGSize size) {
  return "{" + formatNumber(size.width) + ", " + formatNumber(size.height) + "}";
}

CGSize CGSizeFromString(const std::string& text) {
  std::string_view rest = text;
  if (!consume(rest, '{'))
    return {};
  const std::optional<double> width = consumeNumber(rest);
  if (!width || !consume(rest, ','))
    return {};
  const std::optional<double> height = consumeNumber(rest);
  if (!height || !consume(rest, '}'))
    return {};
  skipBlanks(rest);
  // Text after the brace spoils the whole size: "{6, 4} x" reads as 0 x 0.
  return rest.empty() ? CGSize{*width, *height} : CGSize{};
}

}  // namespace platform
