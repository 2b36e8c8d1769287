#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

struct PythonResult {
  int exitStatus = -1;  // the exit code, or -1 when the script did not exit normally
  std::string output;   // everything the script wrote to its standard output
};

// Runs `python3 -c script args...` (found on PATH, no shell involved) and collects its standard
// output; its standard error goes to the caller's. Nothing when python3 cannot be started, so a
// test can skip rather than fail on a machine without it.
std::optional<PythonResult> runPython(const std::string& script,
                                      const std::vector<std::string>& arguments = {});

}  // namespace platform::testing
