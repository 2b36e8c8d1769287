/*
 * Opens a pseudo-terminal pair, gives the user side to a child as its three standard streams and
 * keeps the other side for typing and reading. Output reaches m_shown only through readSome, which
 * waitFor and finish call, so what the program writes between those calls is not yet in shown().
 */
#include "platform/testing/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::testing {

std::optional<PseudoTerminal> PseudoTerminal::run(const std::string& program,
                                                  const std::vector<std::string>& arguments,
                                                  int columns,
                                                  int rows) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0)
    return std::nullopt;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // The user side can be opened only after grantpt and unlockpt; ptsname returns a shared static
  // buffer, so the name is used at once.
  const char* name =
      ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0 ? ::ptsname(terminal) : nullptr;
  const int user = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (user < 0 || ::ioctl(user, TIOCSWINSZ, &size) != 0) {
    if (user >= 0)
      ::close(user);
    ::close(terminal);
    return std::nullopt;
  }
  // The copy held here is closed after the spawn; while it stayed open, readSome would never see
  // the terminal end when the program exits.
  auto child = ChildProcess::spawn(program, arguments, {user, user, user});
  ::close(user);
  if (!child) {
    ::close(terminal);
    return std::nullopt;
  }
  return PseudoTerminal(terminal, std::move(*child));
}

// The -1 left behind keeps the moved-from object's destructor from closing the descriptor this one
// now owns.
PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : m_terminal(std::exchange(other.m_terminal, -1)),
      m_child(std::move(other.m_child)),
      m_shown(std::move(other.m_shown)) {}

PseudoTerminal::~PseudoTerminal() {
  if (m_terminal >= 0)
    ::close(m_terminal);
}

void PseudoTerminal::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(m_terminal, keys.data(), keys.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    keys.remove_prefix(static_cast<size_t>(written));
  }
}

int PseudoTerminal::readSome(std::chrono::milliseconds timeout) {
  pollfd ready{m_terminal, POLLIN, 0};
  const int count = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  if (count <= 0)
    return count == 0 || errno == EINTR ? 0 : -1;
  char buffer[4096];
  const ssize_t read = ::read(m_terminal, buffer, sizeof buffer);
  if (read <= 0)
    return -1;  // every user-side descriptor is closed: the program and its children are gone
  m_shown.append(buffer, static_cast<size_t>(read));
  return 1;
}

bool PseudoTerminal::waitFor(std::string_view text,
                             std::chrono::milliseconds timeout,
                             size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Text already in m_shown counts without any reading; to wait for new output only, pass the
  // earlier shown().size() as `from`.
  while (m_shown.find(text, std::min(from, m_shown.size())) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || readSome(std::min(left, std::chrono::milliseconds(100))) < 0)
      return false;
  }
  return true;
}

std::optional<int> PseudoTerminal::finish(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    readSome(std::chrono::milliseconds(20));  // a program never waits on a full terminal
    if (std::optional<int> status = m_child.wait(std::chrono::milliseconds(0))) {
      // The last output may still sit in the terminal after the exit, so it is drained without
      // waiting before the status is returned.
      while (readSome(std::chrono::milliseconds(0)) > 0) {
      }
      return status;
    }
  }
  return std::nullopt;
}

}  // namespace platform::testing
