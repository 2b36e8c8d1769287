#pragma once

#include "platform/extension/NSItemProvider.h"

namespace platform {

// A link the user shared: delivered as its URL when it is a file:// link; any other link fails to
// load, with the reason.
class LinkItemProvider final : public NSItemProvider {
 public:
  explicit LinkItemProvider(NSURL url) : m_url(std::move(url)) {}

  std::vector<std::string> registeredTypeIdentifiers() const override;
  void loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                 LoadItemCompletion completion) override;
  void loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                      LoadInPlaceCompletion completion) override;

 private:
  const NSURL m_url;
};

}  // namespace platform
