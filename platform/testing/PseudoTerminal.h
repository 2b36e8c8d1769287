#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace platform::testing {

// A program run at a terminal of the test's making: its standard streams are the user's side of a
// pseudo-terminal, and the test types on the keyboard and reads what the program shows.
class PseudoTerminal {
 public:
  // Nothing when no pseudo-terminal can be had or the program cannot be started.
  static std::optional<PseudoTerminal> run(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           int columns = 80,
                                           int rows = 24);
  PseudoTerminal(PseudoTerminal&& other) noexcept;
  PseudoTerminal& operator=(PseudoTerminal&&) = delete;
  ~PseudoTerminal();

  // Types `keys` as the user would ("\n" ends a line, "\x04" at a line's start ends the input).
  void type(std::string_view keys);
  // Reads what the program shows until `text` appears in it after `from` bytes; false when the
  // program ended or `timeout` passed first.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout, size_t from = 0);
  // Reads until the program exits; its wait status, or nothing after `timeout`.
  std::optional<int> finish(std::chrono::milliseconds timeout);
  // Everything the program wrote to the terminal so far, with the echo of what was typed.
  const std::string& shown() const { return m_shown; }

 private:
  PseudoTerminal(int terminal, ChildProcess child)
      : m_terminal(terminal), m_child(std::move(child)) {}
  // Reads what is there within `timeout`: 1 when something came, 0 when nothing did, -1 when
  // nothing more will come.
  int readSome(std::chrono::milliseconds timeout);

  int m_terminal;
  ChildProcess m_child;
  std::string m_shown;
};

}  // namespace platform::testing
