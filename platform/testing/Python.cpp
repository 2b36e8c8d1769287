#include "platform/testing/Python.h"

#include <mutex>

#include "platform/base/NoDestructor.h"

namespace platform::testing {

namespace {
// The interpreter that the first python3 on PATH runs. A version manager's python3 is a script
// that takes most of a second to choose it; asked once, every later start skips that.
std::optional<std::string> python() {
  static NoDestructor<std::optional<std::string>> interpreter;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::optional<std::string> onPath = ChildProcess::findProgram("python3");
    if (!onPath)
      return;
    const ChildProcess::Outcome outcome =
        ChildProcess::run(*onPath, {"-c", "import sys; print(sys.executable)"});
    std::string executable = outcome.output.substr(0, outcome.output.find('\n'));
    *interpreter = outcome.exitStatus == 0 && !executable.empty() ? executable : *onPath;
  });
  return *interpreter;
}

std::vector<std::string> words(const std::string& script,
                               const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}
}  // namespace

std::optional<ChildProcess::Outcome> runPython(const std::string& script,
                                               const std::vector<std::string>& arguments) {
  const std::optional<std::string> interpreter = python();
  if (!interpreter)
    return std::nullopt;
  return ChildProcess::run(*interpreter, words(script, arguments));
}

std::optional<ChildProcess> spawnPython(const std::string& script,
                                        const std::vector<std::string>& arguments,
                                        ChildProcess::Streams streams) {
  const std::optional<std::string> interpreter = python();
  if (!interpreter)
    return std::nullopt;
  return ChildProcess::spawn(*interpreter, words(script, arguments), streams);
}

}  // namespace platform::testing
