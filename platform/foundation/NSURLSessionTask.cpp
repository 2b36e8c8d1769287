#include "platform/foundation/NSURLSessionTask.h"

#include "platform/foundation/URLSessionWorker.h"

namespace platform {

void NSURLSessionTask::resume() {
  {
    std::lock_guard lock(m_mutex);
    if (m_state != NSURLSessionTaskStateSuspended)
      return;
    m_state = NSURLSessionTaskStateRunning;
  }
  m_worker->add(shared_from_this());
}

void NSURLSessionTask::cancel() {
  bool wasSuspended;
  {
    std::lock_guard lock(m_mutex);
    if (m_state == NSURLSessionTaskStateCanceling || m_state == NSURLSessionTaskStateCompleted)
      return;
    wasSuspended = m_state == NSURLSessionTaskStateSuspended;
    m_state = NSURLSessionTaskStateCanceling;
  }
  // A running transfer is found by the worker when it looks again; a suspended task still has its
  // completion run on the session's thread.
  if (wasSuspended)
    m_worker->add(shared_from_this());
  else
    m_worker->wake();
}

NSURLSessionTaskState NSURLSessionTask::state() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

}  // namespace platform
