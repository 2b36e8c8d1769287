#include "platform/extension/NSExtensionContext.h"

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

void NSExtensionContext::completeRequestReturningItems(Items items,
                                                       MoveOnlyFunction<void(bool)> completion) {
  const bool ended = !m_returnedItems;
  if (ended)
    m_returnedItems = std::move(items);
  if (completion)
    DispatchQueue::main()->async([ended, completion = std::move(completion)] { completion(ended); });
}

}  // namespace platform
