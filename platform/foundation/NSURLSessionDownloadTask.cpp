/*
 * Hands over the temporary file's URL, releasing the completion's captures when the call returns.
 */
#include "platform/foundation/NSURLSessionDownloadTask.h"

namespace platform {

void NSURLSessionDownloadTask::complete(Ending ending) {
  CompletionHandler completion = std::move(m_completion);
  completion(std::move(ending.location), std::move(ending.response), std::move(ending.error));
}

}  // namespace platform
