#include "platform/dispatch/DispatchWidthLimit.h"

#include "platform/base/Check.h"

namespace platform {

DispatchWidthLimit::DispatchWidthLimit(size_t width) : m_width(width) {
  LX_CHECK(width > 0);
}

void DispatchWidthLimit::async(DispatchTask task) {
  {
    std::lock_guard lock(m_lock);
    if (m_running == m_width) {
      m_waiting.push_back(std::move(task));
      return;
    }
    ++m_running;
  }
  start(std::move(task));
}

void DispatchWidthLimit::start(DispatchTask task) {
  // The limit outlives every item: it belongs to what posts them for the process's life.
  DispatchQueue::global()->async([this, task = std::move(task)]() mutable {
    task();
    DispatchTask next;
    {
      std::lock_guard lock(m_lock);
      if (m_waiting.empty()) {
        --m_running;
        return;
      }
      next = std::move(m_waiting.front());
      m_waiting.pop_front();
    }
    start(std::move(next));
  });
}

}  // namespace platform
