#pragma once

#include "platform/extension/NSItemProvider.h"

namespace platform {

// An item that is neither a picture nor a link (a text file, a folder, a file that is not there):
// it offers only its own type, so the share pipeline passes it over.
class UnsharedItemProvider final : public NSItemProvider {
 public:
  explicit UnsharedItemProvider(std::string typeIdentifier) : m_type(std::move(typeIdentifier)) {}

  std::vector<std::string> registeredTypeIdentifiers() const override { return {m_type}; }
  void loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                 LoadItemCompletion completion) override;
  void loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                      LoadInPlaceCompletion completion) override;

 private:
  const std::string m_type;
};

}  // namespace platform
