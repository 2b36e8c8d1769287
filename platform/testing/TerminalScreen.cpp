/*
 * Interprets a program's output stream as edits to a grid of cells, then reads the grid back as
 * text. feed splits the bytes into controls, escape sequences and characters; put and
 * controlSequence apply them at the shared cursor. Output may be cut anywhere between calls, since
 * an unfinished tail waits in m_pending.
 */
#include "platform/testing/TerminalScreen.h"

#include <algorithm>
#include <cstdlib>

namespace platform::testing {

void TerminalScreen::feed(std::string_view output) {
  std::string text = m_pending + std::string(output);
  m_pending.clear();
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\033') {
      if (i + 1 >= text.size()) {
        m_pending = text.substr(i);
        return;
      }
      if (text[i + 1] != '[') {  // a sequence of another kind: skip its two bytes
        i += 2;
        continue;
      }
      size_t end = i + 2;
      // Parameters run until a final byte in 0x40…0x7E. In "\033[2K" that byte is 'K', and "2" is
      // passed as the parameters.
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E))
        ++end;
      if (end >= text.size()) {
        m_pending = text.substr(i);
        return;
      }
      controlSequence(std::string_view(text).substr(i + 2, end - i - 2), text[end]);
      i = end + 1;
    } else if (c == '\r') {
      m_column = 0;
      ++i;
    } else if (c == '\n') {
      ++m_row;
      m_column = 0;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      ++i;  // bells, backspaces and the like do not draw
    } else {
      // The UTF-8 lead byte tells the length, so a multi-byte character fills one cell: 0xE2 means
      // three bytes.
      const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (i + length > text.size()) {
        m_pending = text.substr(i);
        return;
      }
      put(text.substr(i, length));
      i += length;
    }
  }
}

// Grows the grid only when something is drawn, so moving the cursor alone adds no rows. Columns
// skipped on the way stay empty cells.
void TerminalScreen::put(std::string character) {
  if (m_cells.size() <= m_row)
    m_cells.resize(m_row + 1);
  auto& row = m_cells[m_row];
  if (row.size() <= m_column)
    row.resize(m_column + 1);
  row[m_column++] = std::move(character);
}

void TerminalScreen::controlSequence(std::string_view parameters, char command) {
  // A missing or zero parameter counts as 1, and atoi stops at a semicolon, so "3;5" gives 3.
  const int count =
      parameters.empty() ? 1 : std::max(1, std::atoi(std::string(parameters).c_str()));
  switch (command) {
    case 'A':
      // The row is unsigned, so the move is limited to the rows above: from row 2, going up 5
      // lands on row 0.
      m_row -= std::min(m_row, static_cast<size_t>(count));
      break;
    case 'K':  // erase to the end of the row
      if (m_row < m_cells.size() && m_cells[m_row].size() > m_column)
        m_cells[m_row].resize(m_column);
      break;
    case 'J':  // erase to the end of the screen
      if (m_row < m_cells.size()) {
        if (m_cells[m_row].size() > m_column)
          m_cells[m_row].resize(m_column);
        m_cells.resize(m_row + 1);
      }
      break;
    default:  // colours and attributes
      break;
  }
}

std::vector<std::string> TerminalScreen::rows() const {
  std::vector<std::string> out;
  for (const auto& cells : m_cells) {
    std::string row;
    for (const auto& cell : cells)
      row += cell.empty() ? " " : cell;
    // For a row of nothing but spaces the search returns npos, and npos + 1 wraps to 0, which
    // erases the whole row.
    row.erase(row.find_last_not_of(' ') + 1);
    out.push_back(row);
  }
  while (!out.empty() && out.back().empty())
    out.pop_back();
  return out;
}

}  // namespace platform::testing
