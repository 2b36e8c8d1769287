/*
 * Looks up HTTP header fields through an ordering that ignores ASCII letter case, so a field is
 * found however its name is capitalised.
 */
#include "platform/foundation/NSHTTPURLResponse.h"

#include <algorithm>

namespace platform {

namespace {
// Only A to Z change, whatever the locale; other bytes compare as they are.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool NSHTTPURLResponse::CaseInsensitiveLess::operator()(std::string_view a,
                                                        std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

std::optional<std::string> NSHTTPURLResponse::valueForHTTPHeaderField(
    std::string_view field) const {
  const auto found = m_headerFields.find(field);
  if (found == m_headerFields.end())
    return std::nullopt;
  return found->second;
}

}  // namespace platform
