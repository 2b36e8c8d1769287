/*
 * Points descriptor 0 at /dev/null and keeps a duplicate of the original, which the destructor
 * puts back and then closes.
 */
#include "platform/testing/NoTerminalInput.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::testing {

NoTerminalInput::NoTerminalInput() : m_saved(::dup(STDIN_FILENO)) {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::dup2(null, STDIN_FILENO);
  ::close(null);
}

NoTerminalInput::~NoTerminalInput() {
  ::dup2(m_saved, STDIN_FILENO);
  ::close(m_saved);
}

}  // namespace platform::testing
