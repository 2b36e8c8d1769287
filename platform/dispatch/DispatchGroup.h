#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace platform {

// Counts work under way on any threads, so that one thread can wait, boundedly, for all of it to
// end. Every `enter` is matched by one `leave`, from any thread.
class DispatchGroup {
 public:
  void enter();
  void leave();
  // Waits until no work is under way, or until `timeout` has passed in real time (the work runs on
  // real threads, whatever clock the queues run on). Answers whether the group went empty.
  [[nodiscard]] bool wait(Duration timeout);

 private:
  std::mutex m_lock;
  std::condition_variable m_empty;
  int m_count = 0;  // guarded by m_lock
};

}  // namespace platform
