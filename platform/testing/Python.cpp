#include "platform/testing/Python.h"

namespace platform::testing {

namespace {
std::vector<std::string> words(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}
}  // namespace

std::optional<ChildProcess::Outcome> runPython(const std::string& script,
                                               const std::vector<std::string>& arguments) {
  const std::optional<std::string> python = ChildProcess::findProgram("python3");
  if (!python)
    return std::nullopt;
  return ChildProcess::run(*python, words(script, arguments));
}

std::optional<ChildProcess> spawnPython(const std::string& script, const std::vector<std::string>& arguments,
                                        ChildProcess::Streams streams) {
  const std::optional<std::string> python = ChildProcess::findProgram("python3");
  if (!python)
    return std::nullopt;
  return ChildProcess::spawn(*python, words(script, arguments), streams);
}

}  // namespace platform::testing
