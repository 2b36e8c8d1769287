#pragma once

namespace platform::testing {

// Standard input from /dev/null while it lives: a test run from a terminal must not be asked
// for photo-library access.
class NoTerminalInput {
 public:
  NoTerminalInput();
  ~NoTerminalInput();
  NoTerminalInput(const NoTerminalInput&) = delete;
  NoTerminalInput& operator=(const NoTerminalInput&) = delete;

 private:
  int m_saved;
};

}  // namespace platform::testing
