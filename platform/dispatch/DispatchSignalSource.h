#pragma once

#include <vector>

#include "platform/base/MoveOnlyFunction.h"

namespace platform {

// Turns the process's signals into work on the main queue, so that an interrupt is handled
// between two work items rather than in the middle of one.
class DispatchSignalSource {
 public:
  // Blocks `signals` for the whole process and runs `handler` on the main queue each time one
  // arrives. Call at the start of the program, before any other thread exists: threads made
  // later inherit the blocked signals, and only the source's own thread takes them.
  static void handleSignals(const std::vector<int>& signals, MoveOnlyFunction<void(int)> handler);
};

}  // namespace platform
