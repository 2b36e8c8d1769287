#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// A program run by a test, as a user would run it: no shell, the test's environment. Its
// standard streams go to the given descriptors, or to /dev/null.
class ChildProcess {
 public:
  struct Streams {
    int input = -1;
    int output = -1;
    int error = -1;
  };
  struct Outcome {
    int exitStatus = -1;  // -1 when it was ended by a signal
    std::string output;
    std::string error;
  };

  // The first executable `program` on PATH, as a shell would find it; nothing when there is none.
  static std::optional<std::string> findProgram(const std::string& program);
  // Nothing when the program cannot be started.
  static std::optional<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& arguments,
                                           Streams streams);
  static std::optional<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& arguments) {
    return spawn(program, arguments, Streams());
  }
  // Runs the program to its end (boundedly), with `input` as its standard input, and answers its
  // exit status and what it wrote.
  static Outcome run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& input = "");

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  // A child still running is killed and reaped: a failing test leaves no process behind.
  ~ChildProcess();

  pid_t pid() const { return m_pid; }
  void kill(int signal) const;
  // The wait status (as waitpid gives it), or nothing when the child is still running after
  // `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  ChildProcess(pid_t pid, int pidFd) : m_pid(pid), m_pidFd(pidFd) {}
  pid_t m_pid;
  int m_pidFd;
  bool m_reaped = false;
};

}  // namespace platform::testing
