#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Text as a terminal lays it out: in columns, one user-perceived character at a time. Wide East
// Asian characters take two columns, combining marks and format characters none, everything else
// one. Bytes that are not UTF-8 stand for replacement characters, one column each.
class TerminalText {
 public:
  static size_t displayWidth(std::string_view text);
  // The longest start of `text` that takes at most `columns` columns, never splitting a character
  // from its combining marks.
  static std::string fitToColumns(std::string_view text, size_t columns);
};

}  // namespace platform
