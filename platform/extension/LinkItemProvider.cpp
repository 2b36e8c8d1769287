#include "platform/extension/LinkItemProvider.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/types/UTType.h"

namespace platform {

std::vector<std::string> LinkItemProvider::registeredTypeIdentifiers() const {
  return {std::string(m_url.isFileURL() ? kUTTypeFileURL : kUTTypeURL)};
}

namespace {
// Links other than file:// are not downloaded yet: they fail with this reason instead of reaching
// the staging copy, which could only fail without one.
NSErrorPtr notDownloaded() {
  return NSError::make(NSItemProviderErrorDomain, NSItemProviderItemUnavailableError, "Only file:// links can be shared");
}
}  // namespace

void LinkItemProvider::loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                                 LoadItemCompletion completion) {
  DispatchQueue::global()->async([url = m_url, completion = std::move(completion)]() mutable {
    if (url.isFileURL())
      std::move(completion)(Item(url), nullptr);
    else
      std::move(completion)(Item(), notDownloaded());
  });
}

void LinkItemProvider::loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                                      LoadInPlaceCompletion completion) {
  DispatchQueue::global()->async([url = m_url, completion = std::move(completion)]() mutable {
    if (url.isFileURL())
      std::move(completion)(url, true, nullptr);
    else
      std::move(completion)(std::nullopt, false, notDownloaded());
  });
}

}  // namespace platform
