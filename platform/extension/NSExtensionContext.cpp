/*
 * Records the end of a request on the main queue alone, so m_returnedItems needs no lock. A call
 * made elsewhere posts itself there and returns before the request has ended.
 */
#include "platform/extension/NSExtensionContext.h"

#include "platform/dispatch/BindToQueue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThread.h"

namespace platform {

void NSExtensionContext::completeRequestReturningItems(Items items,
                                                       MoveOnlyFunction<void(bool)> completion) {
  if (!DispatchQueue::main()->isCurrent()) {
    // The request's state belongs to the main queue, which reads it between any two items.
    DispatchQueue::main()->async([self = shared_from_this(), items = std::move(items),
                                  completion = std::move(completion)]() mutable {
      self->completeRequestReturningItems(std::move(items), std::move(completion));
    });
    return;
  }
  // The first call wins: a second one leaves the stored items as they are, and its completion gets
  // false. An empty item list still ends the request, as the optional then holds a value.
  const bool ended = !m_returnedItems;
  if (ended)
    m_returnedItems = std::move(items);
  if (completion)
    bindToQueue(DispatchQueue::main(), OnceCompletion<void(bool)>(std::move(completion)))(ended);
}

bool NSExtensionContext::isRequestCompleted() const {
  LX_CHECK_MAIN_THREAD();
  return m_returnedItems.has_value();
}

const std::optional<NSExtensionContext::Items>& NSExtensionContext::returnedItems() const {
  LX_CHECK_MAIN_THREAD();
  return m_returnedItems;
}

}  // namespace platform
