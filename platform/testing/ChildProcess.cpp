/*
 * Starts programs for tests and follows each through a process descriptor, which poll can watch
 * with a time limit where waitpid would block. spawn sets up the standard streams and hands over
 * an owning object; wait polls for the end, then reaps; the destructor kills and reaps a child
 * still unreaped. run joins these steps, with files as streams. Once m_reaped is set, the process
 * id may belong to another process and gets no more signals.
 */
#include "platform/testing/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/base/Check.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TestFiles.h"

extern char** environ;

namespace platform::testing {

namespace {
// Far beyond anything a test runs; reached only by a program that hangs.
constexpr auto kRunTimeout = std::chrono::seconds(120);
}  // namespace

std::optional<std::string> ChildProcess::findProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An empty element means the current folder: "/bin::/usr/bin" tries /bin, then ".", then
  // /usr/bin. An unset PATH gives no candidates.
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::optional<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& arguments,
                                                Streams streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int sources[] = {streams.input, streams.output, streams.error};
  for (int i = 0; i < 3; ++i) {
    // The copy dup2 makes is not close-on-exec, so a descriptor opened with O_CLOEXEC still
    // reaches the program as its standard stream.
    if (sources[i] >= 0)
      posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    else
      posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0)
    return std::nullopt;
  // The header of this C library declares pidfd_open without C linkage; the system call is plain.
  int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  LX_CHECK(pidFd >= 0);
  return ChildProcess(pid, pidFd);
}

ChildProcess::Outcome ChildProcess::run(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& input) {
  // Files instead of pipes: nobody has to drain the output while the child runs, so a long output
  // cannot block it.
  ScopedTemporaryDirectory folder;
  // The temporary stream closes at the end of this statement, so the input is written out before
  // the child starts.
  std::ofstream(folder.file("input"), std::ios::binary) << input;
  const int in = ::open(folder.file("input").c_str(), O_RDONLY | O_CLOEXEC);
  int output = ::open(folder.file("output").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int error = ::open(folder.file("error").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  LX_CHECK(in >= 0 && output >= 0 && error >= 0);
  Outcome outcome;
  {
    auto child = spawn(program, arguments, {in, output, error});
    ::close(in);
    ::close(output);
    ::close(error);
    LX_CHECK(child);
    std::optional<int> status = child->wait(kRunTimeout);
    LX_CHECK(status);
    outcome.exitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  outcome.output = TestFiles::read(folder.file("output"));
  outcome.error = TestFiles::read(folder.file("error"));
  return outcome;
}

// The source is left reaped and without a descriptor, so its destructor neither kills the child
// nor closes the descriptor taken over here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_pidFd(std::exchange(other.m_pidFd, -1)), m_reaped(std::exchange(other.m_reaped, true)) {}

ChildProcess::~ChildProcess() {
  if (!m_reaped) {
    // The signal comes first so that the wait is short; the descriptor is closed last because wait
    // polls it.
    kill(SIGKILL);
    wait(kRunTimeout);
  }
  if (m_pidFd >= 0)
    ::close(m_pidFd);
}

void ChildProcess::kill(int signal) const {
  // Safe by process id: until it is reaped the child's id cannot pass to another process.
  if (!m_reaped)
    ::kill(m_pid, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  LX_CHECK(!m_reaped);
  // A process descriptor becomes readable when its process ends.
  pollfd ready{m_pidFd, POLLIN, 0};
  int result;
  do {
    result = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  } while (result < 0 && errno == EINTR);
  // The child is left as it was, so the caller may wait again.
  if (result == 0)
    return std::nullopt;
  int status = 0;
  LX_CHECK(::waitpid(m_pid, &status, 0) == m_pid);
  m_reaped = true;
  return status;
}

}  // namespace platform::testing
