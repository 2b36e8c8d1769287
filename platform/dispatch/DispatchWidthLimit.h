#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

// Runs items on the global queue, at most `width` at once, starting them in the order posted.
// What waits here is not yet the pool's: a burst of slow items (copies of a whole share) leaves the
// pool free for the work that shows progress. An item still waiting stays pending work all the
// same, since it is posted by a running item before that one finishes. Any thread.
class DispatchWidthLimit {
 public:
  explicit DispatchWidthLimit(size_t width);
  DispatchWidthLimit(const DispatchWidthLimit&) = delete;
  DispatchWidthLimit& operator=(const DispatchWidthLimit&) = delete;

  void async(DispatchTask task);

 private:
  void start(DispatchTask task);

  const size_t m_width;
  std::mutex m_lock;
  size_t m_running = 0;             // guarded by m_lock
  std::deque<DispatchTask> m_waiting;  // guarded by m_lock
};

}  // namespace platform
