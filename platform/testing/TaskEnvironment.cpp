/*
 * Swaps the shared Dispatcher onto a virtual clock and back, and forwards the test's run calls to
 * it. The Dispatcher is process-wide state, so two of these should not be alive at once.
 */
#include "platform/testing/TaskEnvironment.h"

#include "platform/dispatch/Dispatcher.h"
#include "platform/dispatch/MainThread.h"
#include "platform/testing/TestClock.h"

namespace platform::testing {

TaskEnvironment::TaskEnvironment() : m_clock(std::make_shared<TestClock>()) {
  setMainThread();
  Dispatcher::shared().runMainUntilIdle();  // let a previous test's stray work finish first
  Dispatcher::shared().resetWithClock(m_clock);
  // Read after the reset, so elapsed counts from the clock the test will use.
  m_start = m_clock->now();
}

TaskEnvironment::~TaskEnvironment() {
  Dispatcher::shared().runMainUntilIdle();
  Dispatcher::shared().resetWithClock(std::make_shared<SystemClock>());
}

void TaskEnvironment::runUntilIdle() {
  Dispatcher::shared().runMainUntilIdle();
}

void TaskEnvironment::fastForwardBy(Duration delta) {
  const TimePoint target = m_clock->now() + delta;
  // Due work runs first; the clock is then moved to the target in case the last timer fell short
  // of it, and a final pass runs what became ready.
  Dispatcher::shared().runMainUntil(nullptr, target);
  m_clock->advanceTo(target);
  Dispatcher::shared().runMainUntilIdle();
}

bool TaskEnvironment::runUntil(const std::function<bool()>& condition) {
  return Dispatcher::shared().runMainUntil(condition, std::nullopt);
}

size_t TaskEnvironment::pendingTimerCount() const {
  return Dispatcher::shared().timerCount();
}

Duration TaskEnvironment::elapsed() const {
  return m_clock->now() - m_start;
}

}  // namespace platform::testing
