#include "pipeline/StagingRoom.h"

#include "platform/base/Check.h"

namespace lumetra {

StagingRoom::StagingRoom(size_t places, size_t attachments)
    : m_places(places), m_holdsPlace(attachments, false) {
  LX_CHECK(places > 0);
}

void StagingRoom::enter(int64_t attachment, platform::DispatchTask stage) {
  {
    std::lock_guard lock(m_lock);
    if (m_taken == m_places) {
      m_waiting.emplace_back(attachment, std::move(stage));
      return;
    }
    ++m_taken;
    m_holdsPlace.at(static_cast<size_t>(attachment)) = true;
  }
  stage();
}

void StagingRoom::leave(int64_t attachment) {
  platform::DispatchTask next;
  {
    std::lock_guard lock(m_lock);
    const size_t index = static_cast<size_t>(attachment);
    if (!m_holdsPlace.at(index))
      return;
    m_holdsPlace[index] = false;
    if (m_waiting.empty()) {
      --m_taken;
      return;
    }
    // The place passes straight on, so nobody who asked later can take it first.
    m_holdsPlace.at(static_cast<size_t>(m_waiting.front().first)) = true;
    next = std::move(m_waiting.front().second);
    m_waiting.pop_front();
  }
  // Never here: whoever gives a place back (an import's completion, the main queue) is not
  // where a copy should run.
  platform::DispatchQueue::global()->async(std::move(next));
}

}  // namespace lumetra
