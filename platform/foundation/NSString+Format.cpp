#include "platform/foundation/NSString+Format.h"

#include <cstdio>
#include <optional>

namespace platform {

namespace {

// Widths and precisions beyond this are refused: a format from a translated table must not be
// able to make one line megabytes long.
constexpr int kMaxFieldSize = 512;

struct Directive {
  size_t argumentIndex = 0;  // zero-based
  std::string flags;
  int width = -1;
  int precision = -1;
  char conversion = 0;
};

// Reads a run of digits at `i`; nothing when there is none or it exceeds the field limit.
std::optional<int> readNumber(std::string_view format, size_t& i) {
  if (i >= format.size() || format[i] < '0' || format[i] > '9')
    return std::nullopt;
  long number = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    number = number * 10 + (format[i] - '0');
    if (number > kMaxFieldSize)
      return std::nullopt;
    ++i;
  }
  return static_cast<int>(number);
}

// Parses the directive after the '%' at `i`; advances `i` past it. Nothing when it is malformed.
std::optional<Directive> parseDirective(std::string_view format, size_t& i, size_t& nextArgument) {
  Directive directive;
  std::optional<size_t> position;
  {
    size_t j = i;
    if (format.substr(j, 1) != "0") {
      if (std::optional<int> number = readNumber(format, j); number && j < format.size() && format[j] == '$') {
        if (*number == 0)
          return std::nullopt;
        position = static_cast<size_t>(*number - 1);
        i = j + 1;
      }
    }
  }
  while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos)
    directive.flags += format[i++];
  if (i < format.size() && format[i] >= '1' && format[i] <= '9') {
    std::optional<int> width = readNumber(format, i);
    if (!width)
      return std::nullopt;
    directive.width = *width;
  }
  if (i < format.size() && format[i] == '.') {
    ++i;
    directive.precision = 0;
    if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      std::optional<int> precision = readNumber(format, i);
      if (!precision)
        return std::nullopt;
      directive.precision = *precision;
    }
  }
  // Length modifiers say how C would have passed the argument; the argument carries its own
  // width here, so they are read and dropped.
  while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos)
    ++i;
  if (i >= format.size())
    return std::nullopt;
  directive.conversion = format[i++];
  if (std::string_view("diuxXofFeEgGaAsp@").find(directive.conversion) == std::string_view::npos)
    return std::nullopt;
  directive.argumentIndex = position ? *position : nextArgument++;
  return directive;
}

std::string hexAddress(uint64_t address) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(address));
  return buffer;
}

// The argument as it prints when the directive does not fit its kind.
std::string naturalText(const FormatArgument& argument) {
  switch (argument.kind()) {
    case FormatArgument::Kind::Signed:
      return std::to_string(argument.signedValue());
    case FormatArgument::Kind::Unsigned:
      return std::to_string(argument.unsignedValue());
    case FormatArgument::Kind::Real:
      return Value::real(argument.realValue()).description();
    case FormatArgument::Kind::Text:
      return argument.textValue();
    case FormatArgument::Kind::Pointer:
      return hexAddress(argument.unsignedValue());
    case FormatArgument::Kind::Null:
      return "(null)";
  }
  return {};
}

size_t codePointCount(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text)
    count += (c & 0xC0) != 0x80;
  return count;
}

// Applies precision (a maximum length) and width (a minimum, padded with spaces) to text,
// counting characters rather than bytes and never cutting one in two.
std::string padText(std::string text, const Directive& directive) {
  if (directive.precision >= 0) {
    size_t kept = 0, characters = 0;
    while (kept < text.size()) {
      size_t next = kept + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
        ++next;
      if (characters == static_cast<size_t>(directive.precision))
        break;
      ++characters;
      kept = next;
    }
    text.resize(kept);
  }
  const size_t length = codePointCount(text);
  if (directive.width > 0 && length < static_cast<size_t>(directive.width)) {
    const std::string padding(static_cast<size_t>(directive.width) - length, ' ');
    text = directive.flags.find('-') != std::string::npos ? text + padding : padding + text;
  }
  return text;
}

template <typename T>
std::string formatNumber(const Directive& directive, const char* lengthModifier, T number) {
  std::string directiveText = "%" + directive.flags;
  if (directive.width >= 0)
    directiveText += std::to_string(directive.width);
  if (directive.precision >= 0)
    directiveText += "." + std::to_string(directive.precision);
  directiveText += lengthModifier;
  directiveText += directive.conversion;
  const int length = std::snprintf(nullptr, 0, directiveText.c_str(), number);
  if (length <= 0)
    return {};
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), directiveText.c_str(), number);
  out.resize(static_cast<size_t>(length));
  return out;
}

uint64_t asUnsigned(const FormatArgument& argument) {
  if (argument.kind() == FormatArgument::Kind::Unsigned)
    return argument.unsignedValue();
  // A negative number read as unsigned shows its two's complement at the width it was given.
  const uint64_t bits = static_cast<uint64_t>(argument.signedValue());
  return argument.bits() >= 64 ? bits : bits & ((uint64_t(1) << argument.bits()) - 1);
}

std::string formatDirective(const Directive& directive, const FormatArgument& argument) {
  using Kind = FormatArgument::Kind;
  const Kind kind = argument.kind();
  const bool isInteger = kind == Kind::Signed || kind == Kind::Unsigned;
  switch (directive.conversion) {
    case 'd':
    case 'i':
      if (kind == Kind::Signed)
        return formatNumber(directive, "ll", static_cast<long long>(argument.signedValue()));
      if (kind == Kind::Unsigned) {
        Directive asUnsignedDirective = directive;
        asUnsignedDirective.conversion = 'u';
        return formatNumber(asUnsignedDirective, "ll",
                            static_cast<unsigned long long>(argument.unsignedValue()));
      }
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (isInteger)
        return formatNumber(directive, "ll", static_cast<unsigned long long>(asUnsigned(argument)));
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (kind == Kind::Real)
        return formatNumber(directive, "", argument.realValue());
      if (kind == Kind::Signed)
        return formatNumber(directive, "", static_cast<double>(argument.signedValue()));
      if (kind == Kind::Unsigned)
        return formatNumber(directive, "", static_cast<double>(argument.unsignedValue()));
      break;
    case 'p':
      if (kind == Kind::Pointer || isInteger)
        return padText(hexAddress(argument.unsignedValue()), directive);
      if (kind == Kind::Null)
        return padText("0x0", directive);
      break;
    default:  // 's' and '@'
      break;
  }
  return padText(naturalText(argument), directive);
}

}  // namespace

std::string stringWithFormatArguments(std::string_view format, std::span<const FormatArgument> arguments) {
  std::string out;
  out.reserve(format.size() + 16 * arguments.size());
  size_t nextArgument = 0;
  size_t i = 0;
  while (i < format.size()) {
    const size_t percent = format.find('%', i);
    out.append(format.substr(i, percent == std::string_view::npos ? std::string_view::npos : percent - i));
    if (percent == std::string_view::npos)
      break;
    i = percent + 1;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::optional<Directive> directive = parseDirective(format, i, nextArgument);
    if (!directive || directive->argumentIndex >= arguments.size()) {
      // Keep what the format said, so the fault shows instead of vanishing.
      out.append(format.substr(percent, i - percent));
      continue;
    }
    out += formatDirective(*directive, arguments[directive->argumentIndex]);
  }
  return out;
}

}  // namespace platform
