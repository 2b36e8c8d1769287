#pragma once

#include <chrono>

namespace platform {

using Duration = std::chrono::nanoseconds;
// A point in time as the distance from the clock's own epoch.
using TimePoint = std::chrono::nanoseconds;

// The one source of time for queues and timers. Programs run on the steady system clock; tests
// install a virtual one that only moves when the main run loop finds nothing else to do.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // True when the run loop may move time forward itself instead of waiting for it to pass.
  virtual bool isVirtual() const { return false; }
  // Moves a virtual clock to `when`; the system clock ignores it.
  virtual void advanceTo(TimePoint when) {}
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
};

}  // namespace platform
