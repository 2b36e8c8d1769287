#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/MoveOnlyFunction.h"

namespace platform {

class NSExtensionItem;

// The request an extension serves: the items the host shared, and the way to end the request.
// Shared by reference counting, as its completion may travel to the main queue.
class NSExtensionContext : public std::enable_shared_from_this<NSExtensionContext> {
 public:
  using Items = std::vector<std::shared_ptr<NSExtensionItem>>;

  explicit NSExtensionContext(Items inputItems) : m_inputItems(std::move(inputItems)) {}

  // Any thread: the input items never change.
  const Items& inputItems() const { return m_inputItems; }
  // Any thread. Ends the request, handing `items` back to the host: at once on the main queue,
  // otherwise in a main-queue item posted now. `completion` (may be empty) runs on the main queue
  // with whether the request ended then; a request ends only once.
  void completeRequestReturningItems(Items items, MoveOnlyFunction<void(bool)> completion);

  // Main queue only.
  bool isRequestCompleted() const;
  // Main queue only. What the request returned, once it has ended.
  const std::optional<Items>& returnedItems() const;

 private:
  const Items m_inputItems;
  std::optional<Items> m_returnedItems;  // main queue only
};

}  // namespace platform
