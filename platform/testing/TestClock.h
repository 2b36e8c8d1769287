#pragma once

#include <atomic>

#include "platform/dispatch/Clock.h"

namespace platform::testing {

// A virtual clock: time stands still until the main run loop, finding nothing else to do, jumps it
// to the next timer.
class TestClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(m_now.load()); }
  bool isVirtual() const override { return true; }
  void advanceTo(TimePoint when) override {
    if (when.count() > m_now.load())
      m_now.store(when.count());
  }

 private:
  std::atomic<int64_t> m_now{0};
};

}  // namespace platform::testing
