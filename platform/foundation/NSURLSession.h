#pragma once

#include <memory>

#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/foundation/NSURLSessionDownloadTask.h"

namespace platform {

class URLSessionWorker;

// Fetches http and https addresses on a thread of its own, many at once. Certificates and host
// names of https servers are always verified, against the configuration's trusted certificates, or
// else against the file SSL_CERT_FILE names when it is set, or else the system's; a file that
// cannot be read fails every https transfer. Any other scheme, also reached by a redirection,
// fails the task. Completions run on the session's thread one after another: a completion that
// blocks holds up every other transfer of the session, so it hands longer work to a queue.
class NSURLSession {
 public:
  // The process's session, with the default configuration unless one was set. Made on first use.
  static std::shared_ptr<NSURLSession> sharedSession();
  // Makes `session` the shared one and answers the previous one (nothing when none was made yet),
  // so that a test can route the shared session's hosts to a server of its own.
  static std::shared_ptr<NSURLSession> setSharedSession(std::shared_ptr<NSURLSession> session);
  static std::shared_ptr<NSURLSession> sessionWithConfiguration(
      NSURLSessionConfiguration configuration);

  explicit NSURLSession(NSURLSessionConfiguration configuration);
  // The tasks already resumed still complete.
  ~NSURLSession();
  NSURLSession(const NSURLSession&) = delete;
  NSURLSession& operator=(const NSURLSession&) = delete;

  // A suspended task for `request`; `completion` runs on the session's thread once it is resumed.
  std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(
      NSURLRequest request,
      NSURLSessionDataTask::CompletionHandler completion) const;
  // A suspended task for `request` that writes the body to a temporary file; `completion` runs on
  // the session's thread once it is resumed, and the file goes when it returns.
  std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithRequest(
      NSURLRequest request,
      NSURLSessionDownloadTask::CompletionHandler completion) const;

  const NSURLSessionConfiguration& configuration() const;

 private:
  const std::shared_ptr<URLSessionWorker> m_worker;
};

}  // namespace platform
