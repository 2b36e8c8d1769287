#pragma once

#include "platform/extension/NSItemProvider.h"

namespace platform {

// A link the user shared, delivered as its URL whatever its scheme: what a link yields is for the
// one who loads it to decide. Only a file:// link has a file in place.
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
