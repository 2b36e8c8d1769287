#pragma once

#include <bitset>
#include <string_view>

namespace platform {

// A set of ASCII characters, as percent-encoding needs it: every byte outside the set, and every
// byte of a non-ASCII character, is encoded.
class NSCharacterSet {
 public:
  // What may stay unencoded in a URL's path: letters, digits, "-._~" and "!$&'()*+,;=:@/".
  static const NSCharacterSet& URLPathAllowedCharacterSet();
  // What may stay unencoded in a URL's query: letters, digits, "-._~" and "!$&'()*+,;=:@/?".
  static const NSCharacterSet& URLQueryAllowedCharacterSet();
  // For the value of one query parameter: the query set without "&", "=" and "+", so that no text
  // can end the value, start another parameter or turn into a space for a form decoder.
  static const NSCharacterSet& URLQueryValueAllowedCharacterSet();

  explicit NSCharacterSet(std::string_view characters);
  bool characterIsMember(unsigned char c) const { return c < 128 && m_members[c]; }
  NSCharacterSet byRemovingCharacters(std::string_view characters) const;

 private:
  std::bitset<128> m_members;
};

}  // namespace platform
