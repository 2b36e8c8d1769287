/*
 * Refuses every load, even one for the item's own registered type, with an error naming the type
 * asked for.
 */
#include "platform/extension/UnsharedItemProvider.h"

#include "platform/foundation/NSErrorCodes.h"

namespace platform {

namespace {
NSErrorPtr unavailable(const std::string& type) {
  return NSError::make(NSItemProviderErrorDomain, NSItemProviderUnavailableCoercionError, "The item cannot be delivered as " + type);
}
}  // namespace

void UnsharedItemProvider::loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                                     LoadItemCompletion completion) {
  // The refusal goes through runLoad too, so the completion runs on a pool thread and never inside
  // this call. The type is captured by copy because the caller's string may be gone by then.
  runLoad([type, completion = std::move(completion)]() mutable {
    std::move(completion)(Item(), unavailable(type));
  });
}

void UnsharedItemProvider::loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                                          LoadInPlaceCompletion completion) {
  runLoad([type, completion = std::move(completion)]() mutable {
    std::move(completion)(std::nullopt, false, unavailable(type));
  });
}

}  // namespace platform
