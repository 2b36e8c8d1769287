/*
 * Counts work under a lock and wakes the waiters at zero.
 */
#include "platform/dispatch/DispatchGroup.h"

#include "platform/base/Check.h"

namespace platform {

void DispatchGroup::enter() {
  std::lock_guard lock(m_lock);
  ++m_count;
}

void DispatchGroup::leave() {
  std::lock_guard lock(m_lock);
  LX_CHECK(m_count > 0);
  if (--m_count == 0)
    m_empty.notify_all();
}

bool DispatchGroup::wait(Duration timeout) {
  std::unique_lock lock(m_lock);
  // An empty group answers true at once, even with a zero timeout.
  return m_empty.wait_for(lock, timeout, [this] { return m_count == 0; });
}

}  // namespace platform
