#include "platform/extension/NSItemProvider.h"

#include "platform/types/UTType.h"

namespace platform {

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& type) const {
  for (const std::string& registered : registeredTypeIdentifiers()) {
    if (UTTypeConformsTo(registered, type))
      return true;
  }
  return false;
}

}  // namespace platform
