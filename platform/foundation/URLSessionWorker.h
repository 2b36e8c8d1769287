#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/NSURLSessionConfiguration.h"

namespace platform {

class NSURLSessionTask;

// The thread of one session and the transfers it drives, all at once, over one connection pool.
// Completions run on this thread. The thread runs while its session lives or a transfer is under
// way; a task resumed after that starts it again.
class URLSessionWorker : public std::enable_shared_from_this<URLSessionWorker> {
 public:
  explicit URLSessionWorker(NSURLSessionConfiguration configuration);

  const NSURLSessionConfiguration& configuration() const { return m_configuration; }

  // Hands a task that was resumed, or cancelled while suspended, to the thread. From any thread.
  void add(std::shared_ptr<NSURLSessionTask> task);
  // Makes the thread look at its transfers again (one was cancelled). From any thread.
  void wake() const;
  // The session is gone: the thread ends once the transfers under way have completed.
  void stopWhenIdle();

 private:
  void startThreadLocked();
  void run();

  const NSURLSessionConfiguration m_configuration;
  const std::string m_trustedCertificatesFile;  // empty for the system's
  const FileDescriptor m_wakeSignal;  // an event counter the thread waits on beside its sockets
  std::mutex m_mutex;
  std::vector<std::shared_ptr<NSURLSessionTask>> m_added;  // guarded by m_mutex
  bool m_sessionGone = false;                              // guarded by m_mutex
  bool m_threadRunning = false;                            // guarded by m_mutex
};

}  // namespace platform
