#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/MoveOnlyFunction.h"

namespace platform {

class NSExtensionItem;

// The request an extension serves: the items the host shared, and the way to end the request.
// Main queue only.
class NSExtensionContext {
 public:
  using Items = std::vector<std::shared_ptr<NSExtensionItem>>;

  explicit NSExtensionContext(Items inputItems) : m_inputItems(std::move(inputItems)) {}

  const Items& inputItems() const { return m_inputItems; }
  // Ends the request, handing `items` back to the host. `completion` (may be empty) runs on the
  // main queue with whether the request ended now; a request ends only once.
  void completeRequestReturningItems(Items items, MoveOnlyFunction<void(bool)> completion);

  bool isRequestCompleted() const { return m_returnedItems.has_value(); }
  // What the request returned, once it has ended.
  const std::optional<Items>& returnedItems() const { return m_returnedItems; }

 private:
  Items m_inputItems;
  std::optional<Items> m_returnedItems;
};

}  // namespace platform
