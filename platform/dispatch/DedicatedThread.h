#pragma once

#include "platform/base/MoveOnlyFunction.h"

namespace platform {

// A thread of its own for work that waits on something other than the queues (signals, sockets).
// It is not pending work, so it never keeps a run loop from idling, and it does not keep the
// process alive: a program exits whether or not its body has returned.
class DedicatedThread {
 public:
  static void start(MoveOnlyFunction<void()> body);
};

}  // namespace platform
