#include "platform/testing/Python.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace platform::testing {

namespace {
std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}
}  // namespace

std::optional<ChildProcess::Outcome> runPython(const std::string& script,
                                               const std::vector<std::string>& arguments) {
  const std::optional<std::string> python = findOnPath("python3");
  if (!python)
    return std::nullopt;
  std::vector<std::string> words = {"-c", script};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return ChildProcess::run(*python, words);
}

}  // namespace platform::testing
