/*
 * Reads the steady clock, so changes to the wall clock cannot shift timers.
 */
#include "platform/dispatch/Clock.h"

namespace platform {

TimePoint SystemClock::now() const {
  return std::chrono::duration_cast<TimePoint>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace platform
