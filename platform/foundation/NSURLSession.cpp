/*
 * Hands out sessions and the tasks made from them. A session and its tasks share ownership of one
 * worker, so a task stays usable after its session object is gone. Tasks start suspended and reach
 * the worker only on resume or cancel. The process-wide session lives in one slot behind a lock.
 */
#include "platform/foundation/NSURLSession.h"

#include <mutex>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/URLSessionWorker.h"

namespace platform {

namespace {
std::mutex gSharedSessionLock;

std::shared_ptr<NSURLSession>& sharedSessionSlot() {
  static NoDestructor<std::shared_ptr<NSURLSession>> slot;
  return *slot;
}
}  // namespace

std::shared_ptr<NSURLSession> NSURLSession::sharedSession() {
  // Held through creation, so two threads asking first get the same session.
  std::lock_guard lock(gSharedSessionLock);
  std::shared_ptr<NSURLSession>& session = sharedSessionSlot();
  if (!session)
    session =
        std::make_shared<NSURLSession>(NSURLSessionConfiguration::defaultSessionConfiguration());
  return session;
}

std::shared_ptr<NSURLSession> NSURLSession::setSharedSession(
    std::shared_ptr<NSURLSession> session) {
  std::lock_guard lock(gSharedSessionLock);
  // Passing null empties the slot, and the next sharedSession call makes a default session again.
  return std::exchange(sharedSessionSlot(), std::move(session));
}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfiguration(
    NSURLSessionConfiguration configuration) {
  return std::make_shared<NSURLSession>(std::move(configuration));
}

NSURLSession::NSURLSession(NSURLSessionConfiguration configuration)
    : m_worker(std::make_shared<URLSessionWorker>(std::move(configuration))) {}

NSURLSession::~NSURLSession() {
  // Tasks may still hold the worker, so releasing the pointer alone would not tell it to finish.
  m_worker->stopWhenIdle();
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequest(
    NSURLRequest request,
    NSURLSessionDataTask::CompletionHandler completion) const {
  return std::make_shared<NSURLSessionDataTask>(m_worker, std::move(request),
                                                std::move(completion));
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithRequest(
    NSURLRequest request,
    NSURLSessionDownloadTask::CompletionHandler completion) const {
  return std::make_shared<NSURLSessionDownloadTask>(m_worker, std::move(request),
                                                    std::move(completion));
}

const NSURLSessionConfiguration& NSURLSession::configuration() const {
  return m_worker->configuration();
}

}  // namespace platform
