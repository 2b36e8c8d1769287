#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/Clock.h"

namespace platform::testing {

class TestClock;

// Puts the process's queues on a virtual clock for the life of a test. The test's thread becomes
// the main thread: the main queue is current on it, and it drives the main queue through these
// calls; serial queues and the global queue run on real pool threads, and time only passes once
// their work is done.
class TaskEnvironment {
 public:
  TaskEnvironment();
  ~TaskEnvironment();
  TaskEnvironment(const TaskEnvironment&) = delete;
  TaskEnvironment& operator=(const TaskEnvironment&) = delete;

  // Runs every item that is ready or that pending work posts, without letting time pass.
  void runUntilIdle();
  // Runs everything due within `delta`, timers in deadline order, and leaves the clock at now + delta.
  void fastForwardBy(Duration delta);
  // Runs, letting time jump from timer to timer, until `condition` holds; false when everything
  // went idle with the condition still false.
  bool runUntil(const std::function<bool()>& condition);
  // Time passed since the environment was made.
  Duration elapsed() const;
  // Delayed work items set and not yet due.
  size_t pendingTimerCount() const;

 private:
  std::shared_ptr<TestClock> m_clock;
  TimePoint m_start;
};

}  // namespace platform::testing
