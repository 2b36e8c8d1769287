#pragma once

#include "platform/base/Check.h"

namespace platform {

// The main thread runs the main queue, and only it touches what is documented "main queue only".
// The entry point names it before anything else runs, and a test environment names the test's
// thread; until one does, it is the process's initial thread.
void setMainThread();
bool isMainThread();

}  // namespace platform

// Stops the process when state that belongs to the main queue is touched from another thread:
// such a race corrupts state silently, far from its cause.
#define LX_CHECK_MAIN_THREAD() LX_CHECK(::platform::isMainThread())
