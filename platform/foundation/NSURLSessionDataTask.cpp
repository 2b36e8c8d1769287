/*
 * Hands over the in-memory body; moving the completion to a local releases its captures on return.
 */
#include "platform/foundation/NSURLSessionDataTask.h"

namespace platform {

void NSURLSessionDataTask::complete(Ending ending) {
  CompletionHandler completion = std::move(m_completion);
  completion(std::move(ending.data), std::move(ending.response), std::move(ending.error));
}

}  // namespace platform
