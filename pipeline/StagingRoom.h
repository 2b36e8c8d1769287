#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace lumetra {

// Places in the staging folder: loads complete far faster than imports, so without a bound the
// folder would hold a copy of the whole share (on a memory-backed temporary folder, in memory).
// An attachment takes a place before it stages anything and keeps it until its staged file is
// gone; what finds no place waits its turn, in the order it asked. Any thread.
class StagingRoom {
 public:
  StagingRoom(size_t places, size_t attachments);

  // Runs `stage` for `attachment` now, on the calling thread, when a place is free; otherwise on a
  // pool thread once one is left.
  void enter(int64_t attachment, platform::DispatchTask stage);
  // `attachment` holds no staged file any more: its place, if it took one, goes to the first
  // that waits. Calling it again, or for an attachment that never entered, does nothing.
  void leave(int64_t attachment);

 private:
  const size_t m_places;
  std::mutex m_lock;
  size_t m_taken = 0;                                                // guarded by m_lock
  std::vector<bool> m_holdsPlace;                                    // by attachment; m_lock
  std::deque<std::pair<int64_t, platform::DispatchTask>> m_waiting;  // guarded by m_lock
};

}  // namespace lumetra
