/*
 * Answers load requests with the stored URL itself, without opening or fetching what it points to.
 * Both loads pass runLoad a closure that owns a copy of the URL and the completion, so the closure
 * does not need this object to stay alive.
 */
#include "platform/extension/LinkItemProvider.h"

#include "platform/foundation/NSErrorCodes.h"
#include "platform/types/UTType.h"

namespace platform {

std::vector<std::string> LinkItemProvider::registeredTypeIdentifiers() const {
  return {std::string(m_url.isFileURL() ? kUTTypeFileURL : kUTTypeURL)};
}

void LinkItemProvider::loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                                 LoadItemCompletion completion) {
  runLoad([url = m_url, completion = std::move(completion)]() mutable {
    std::move(completion)(Item(url), nullptr);
  });
}

void LinkItemProvider::loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                                      LoadInPlaceCompletion completion) {
  runLoad([url = m_url, completion = std::move(completion)]() mutable {
    // Just one branch runs, and it spends the completion by moving it.
    if (url.isFileURL())
      std::move(completion)(url, true, nullptr);
    else
      std::move(completion)(std::nullopt, false,
                            NSError::make(NSItemProviderErrorDomain,
                                          NSItemProviderItemUnavailableError,
                                          "Only a file:// link has a file in place"));
  });
}

}  // namespace platform
