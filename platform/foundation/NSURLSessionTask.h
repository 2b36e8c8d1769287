#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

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
// thread, once the task is resumed or cancelled: with the answer when the server answered (an
// error status is an answer too), or with an error and no answer. What the completion receives
// besides depends on the kind of task.
class NSURLSessionTask : public std::enable_shared_from_this<NSURLSessionTask> {
 public:
  virtual ~NSURLSessionTask() = default;
  NSURLSessionTask(const NSURLSessionTask&) = delete;
  NSURLSessionTask& operator=(const NSURLSessionTask&) = delete;

  // Starts the transfer and returns at once; later calls do nothing. From any thread.
  void resume();
  // Ends the transfer: the completion runs with NSURLErrorCancelled unless it has run already. A
  // task cancelled before it was resumed completes without a transfer. From any thread.
  void cancel();

  const NSURLRequest& originalRequest() const { return m_request; }
  NSURLSessionTaskState state() const;

 protected:
  NSURLSessionTask(std::shared_ptr<URLSessionWorker> worker, NSURLRequest request)
      : m_worker(std::move(worker)), m_request(std::move(request)) {}

  // How a transfer ended: with an error, or with the answer and its body, held in memory or, for
  // a task that writes its body to a file, in the file at `location`.
  struct Ending {
    std::optional<Bytes> data;
    std::optional<NSURL> location;
    std::shared_ptr<const NSURLResponse> response;
    NSErrorPtr error;

    static Ending failure(NSErrorPtr error) {
      Ending ending;
      ending.error = std::move(error);
      return ending;
    }
  };

 private:
  friend class TransferLoop;  // the session's thread, which completes the task

  // Whether the session writes the body to a temporary file rather than keeping it in memory.
  virtual bool writesBodyToFile() const = 0;
  // Runs the task's completion. Called once, on the session's thread.
  virtual void complete(Ending ending) = 0;

  const std::shared_ptr<URLSessionWorker> m_worker;
  const NSURLRequest m_request;
  mutable std::mutex m_mutex;
  NSURLSessionTaskState m_state = NSURLSessionTaskStateSuspended;  // guarded by m_mutex
};

}  // namespace platform
