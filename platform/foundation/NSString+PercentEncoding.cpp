/*
 * Converts between raw bytes and %XX escapes, one byte at a time and without checking for UTF-8.
 * Both decoding functions share one loop and differ only in whether a malformed escape fails the
 * call or is kept.
 */
#include "platform/foundation/NSString+PercentEncoding.h"

namespace platform {

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Nothing when an escape is not two hexadecimal digits, unless `keepInvalid` keeps it as it is.
std::optional<std::string> removePercentEncoding(std::string_view text, bool keepInvalid) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound needs both digits present, so a final "%4" counts as malformed.
    const int high = text[i] == '%' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (text[i] != '%' || keepInvalid) {
      // Only the "%" is copied and the scan resumes right after it, so lenient "%%41" gives "%A".
      out += text[i];
    } else {
      return std::nullopt;
    }
  }
  return out;
}
}  // namespace

std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text,
                                                               const NSCharacterSet& allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that a byte such as 0xC3 shifts to 12 and indexes kHex within its range.
  for (unsigned char c : text) {
    if (allowed.characterIsMember(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text) {
  return removePercentEncoding(text, false);
}

std::string stringByRemovingPercentEncodingLeniently(std::string_view text) {
  // With keepInvalid true the failing branch is unreachable, so there is always a value here.
  return *removePercentEncoding(text, true);
}

}  // namespace platform
