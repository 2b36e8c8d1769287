#pragma once

#include <optional>

#include "platform/dispatch/Clock.h"

namespace platform {

// Another event loop that shares the main thread with the main queue: a window system's. The main
// run loop lets it handle what is ready between two main-queue items, and waits inside it whenever
// the main queue has nothing to run, so neither loop starves the other and the main queue keeps its
// order and its clock.
class MainLoopDriver {
 public:
  virtual ~MainLoopDriver() = default;
  // Main thread, the dispatcher unlocked: handles the events ready now, without blocking.
  virtual void dispatchReady() = 0;
  // Main thread, the dispatcher unlocked: waits for an event of its own, a `wake`, or the end of
  // `timeout` (none: no end), and handles what came. A `wake` made before the call still counts.
  virtual void waitAndDispatch(std::optional<Duration> timeout) = 0;
  // Any thread, the dispatcher's lock may be held: the main queue has something new.
  virtual void wake() = 0;
};

}  // namespace platform
