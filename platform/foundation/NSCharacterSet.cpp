/*
 * Builds fixed sets of ASCII characters that answer which bytes may stay unencoded in parts of a
 * URL. The shared sets are made on first use, and the query value set derives from the query set,
 * so changes to that one carry over.
 */
#include "platform/foundation/NSCharacterSet.h"

#include "platform/base/NoDestructor.h"

#include <string>

namespace platform {

namespace {
constexpr std::string_view kUnreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
}

NSCharacterSet::NSCharacterSet(std::string_view characters) {
  // Read as unsigned: a signed char above 127 would be negative and pass the test below. Bytes
  // from 128 up are skipped, as the bitset has no place for them.
  for (unsigned char c : characters) {
    if (c < 128)
      m_members.set(c);
  }
}

NSCharacterSet NSCharacterSet::byRemovingCharacters(std::string_view characters) const {
  NSCharacterSet set = *this;
  for (unsigned char c : characters) {
    if (c < 128)
      set.m_members.reset(c);
  }
  return set;
}

const NSCharacterSet& NSCharacterSet::URLPathAllowedCharacterSet() {
  static const NoDestructor<NSCharacterSet> set(std::string(kUnreserved) + "!$&'()*+,;=:@/");
  return *set;
}

const NSCharacterSet& NSCharacterSet::URLQueryAllowedCharacterSet() {
  static const NoDestructor<NSCharacterSet> set(std::string(kUnreserved) + "!$&'()*+,;=:@/?");
  return *set;
}

const NSCharacterSet& NSCharacterSet::URLQueryValueAllowedCharacterSet() {
  static const NoDestructor<NSCharacterSet> set(
      URLQueryAllowedCharacterSet().byRemovingCharacters("&=+"));
  return *set;
}

}  // namespace platform
