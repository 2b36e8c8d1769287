#pragma once

#include <memory>
#include <optional>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/foundation/NSURLSessionTask.h"

namespace platform {

// A transfer whose body is kept in memory, up to the request's bound. The completion gets the
// body and the answer, or an error and neither of them.
class NSURLSessionDataTask final : public NSURLSessionTask {
 public:
  using CompletionHandler = MoveOnlyFunction<void(std::optional<Bytes> data,
                                                  std::shared_ptr<const NSURLResponse> response,
                                                  NSErrorPtr error)>;

  // Made by the session (dataTaskWithRequest).
  NSURLSessionDataTask(std::shared_ptr<URLSessionWorker> worker,
                       NSURLRequest request,
                       CompletionHandler completion)
      : NSURLSessionTask(std::move(worker), std::move(request)),
        m_completion(std::move(completion)) {}

 private:
  bool writesBodyToFile() const override { return false; }
  void complete(Ending ending) override;

  CompletionHandler m_completion;  // only the session's thread calls it, once
};

}  // namespace platform
