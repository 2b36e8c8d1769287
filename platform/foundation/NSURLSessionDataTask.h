#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLResponse.h"
#include "platform/foundation/Value.h"

namespace platform {

class TransferLoop;
class URLSessionWorker;

enum NSURLSessionTaskState : int64_t {
  NSURLSessionTaskStateRunning = 0,
  NSURLSessionTaskStateSuspended = 1,
  NSURLSessionTaskStateCanceling = 2,
  NSURLSessionTaskStateCompleted = 3,
};

// One transfer of a session, made suspended. Its completion runs exactly once on the session's own
// thread, once the task is resumed: with the body and the answer when the server answered (an
// error status is an answer too), or with an error and neither of them.
class NSURLSessionDataTask : public std::enable_shared_from_this<NSURLSessionDataTask> {
 public:
  using CompletionHandler = MoveOnlyFunction<void(std::optional<Bytes> data,
                                                  std::shared_ptr<const NSURLResponse> response,
                                                  NSErrorPtr error)>;

  // Made by the session (dataTaskWithRequest).
  NSURLSessionDataTask(std::shared_ptr<URLSessionWorker> worker,
                       NSURLRequest request,
                       CompletionHandler completion);

  // Starts the transfer and returns at once; later calls do nothing. From any thread.
  void resume();
  // Ends the transfer: the completion runs with NSURLErrorCancelled unless it has run already. A
  // task cancelled before it was resumed completes without a transfer. From any thread.
  void cancel();

  const NSURLRequest& originalRequest() const { return m_request; }
  NSURLSessionTaskState state() const;

 private:
  friend class TransferLoop;  // the session's thread, which completes the task

  const std::shared_ptr<URLSessionWorker> m_worker;
  const NSURLRequest m_request;
  mutable std::mutex m_mutex;
  NSURLSessionTaskState m_state = NSURLSessionTaskStateSuspended;  // guarded by m_mutex
  CompletionHandler m_completion;  // only the session's thread calls it, once
};

}  // namespace platform
