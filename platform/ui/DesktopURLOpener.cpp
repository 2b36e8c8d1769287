#include "platform/ui/DesktopURLOpener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/FileDescriptor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UserReport.h"

extern char** environ;

namespace platform {

namespace {

// Starts the opener in a session of its own, with nothing to read and nowhere to print. Returns
// its process id, or -1.
pid_t spawnOpener(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// Wakes the thread that waits for the opener, from any thread; closed with its last owner.
class StopSignal {
 public:
  StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  int fd() const { return m_fd.get(); }
  void raise() const {
    const uint64_t one = 1;
    // Only a counter already at its maximum refuses this, and that one wakes the waiter too.
    [[maybe_unused]] const ssize_t written = ::write(m_fd.get(), &one, sizeof one);
  }

 private:
  const FileDescriptor m_fd;
};

// The opener's answer once it has exited; nothing when `stop` is raised first (the opener is left
// to run, and reaped by whoever inherits it when this process ends).
std::optional<bool> waitForOpener(pid_t pid, const StopSignal& stop) {
  const FileDescriptor pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.isValid()) {
    pollfd entries[] = {{pidfd.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    int ready;
    do {
      ready = poll(entries, 2, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && !(entries[0].revents & POLLIN))
      return std::nullopt;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

URLOpener::StopWaiting DesktopURLOpener::open(const std::string& url, Completion completion) {
  const pid_t pid = spawnOpener(url);
  if (pid < 0) {
    // Whatever the program meant to open (an application, then the page to get it from) goes
    // nowhere: said once, with what would mend it.
    static std::once_flag told;
    std::call_once(told, [] {
      UserReport::tell(NSBundle::mainBundle()->localizedStringForKey(
                           "Nothing can be opened: this system has no xdg-open (install xdg-utils).", "",
                           "Desktop"),
                       UserReport::Kind::Notice);
    });
    DispatchQueue::global()->async(
        [completion = std::move(completion)]() mutable { std::move(completion)(false); });
    return [] {};
  }
  auto stop = std::make_shared<const StopSignal>();
  DispatchQueue::global()->async([pid, stop, completion = std::move(completion)]() mutable {
    std::move(completion)(waitForOpener(pid, *stop));
  });
  return [stop] { stop->raise(); };
}

}  // namespace platform
