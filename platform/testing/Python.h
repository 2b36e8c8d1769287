#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace platform::testing {

// Runs `python3 -c script arguments...`, with the first python3 on PATH, and answers its exit
// status and what it wrote. Nothing when there is no python3, so that a test can skip rather than
// fail on a machine without it.
std::optional<ChildProcess::Outcome> runPython(const std::string& script,
                                               const std::vector<std::string>& arguments = {});
// Starts `python3 -c script arguments...` with the given standard streams and returns while it
// runs; nothing when there is no python3 or it cannot be started.
std::optional<ChildProcess> spawnPython(const std::string& script, const std::vector<std::string>& arguments,
                                        ChildProcess::Streams streams);

}  // namespace platform::testing
