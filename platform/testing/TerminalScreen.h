#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// What a terminal shows after a program's output: the rows of text left on screen, scrollback
// included, with the cursor movements a program uses to draw in place ("\r", "\n", and the
// control sequences that erase a row or the screen below and move the cursor up) applied. Colours
// and other attributes are dropped; rows do not wrap.
class TerminalScreen {
 public:
  void feed(std::string_view output);
  // The rows from the first to the last that holds text, trailing spaces removed.
  std::vector<std::string> rows() const;

 private:
  void put(std::string character);
  void controlSequence(std::string_view parameters, char command);

  std::vector<std::vector<std::string>> m_cells;  // rows of characters; "" is an empty cell
  size_t m_row = 0;
  size_t m_column = 0;
  std::string m_pending;  // an incomplete sequence left at the end of the last feed
};

}  // namespace platform::testing
