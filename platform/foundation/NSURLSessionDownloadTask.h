#pragma once

#include <memory>
#include <optional>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/foundation/NSURLSessionTask.h"

namespace platform {

// A transfer whose body goes to a temporary file as it arrives, so that a large body never sits
// in memory; the request's bound still applies. The file is made in the program's private
// temporary folder under an ItemLock (a run that dies mid-transfer leaves it to the next run's
// sweep). The completion gets the file's URL and the answer, or an error and neither of them (what
// a failed transfer wrote is gone by then). The file is removed as soon as the completion returns:
// a completion that wants it moves it away first, on the session's thread, within the same file
// system to be quick.
class NSURLSessionDownloadTask final : public NSURLSessionTask {
 public:
  using CompletionHandler = MoveOnlyFunction<void(std::optional<NSURL> location,
                                                  std::shared_ptr<const NSURLResponse> response,
                                                  NSErrorPtr error)>;

  // Made by the session (downloadTaskWithRequest).
  NSURLSessionDownloadTask(std::shared_ptr<URLSessionWorker> worker,
                           NSURLRequest request,
                           CompletionHandler completion)
      : NSURLSessionTask(std::move(worker), std::move(request)),
        m_completion(std::move(completion)) {}

 private:
  bool writesBodyToFile() const override { return true; }
  void complete(Ending ending) override;

  CompletionHandler m_completion;  // only the session's thread calls it, once
};

}  // namespace platform
