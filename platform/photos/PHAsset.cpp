#include "platform/photos/PHAsset.h"

#include <cstdio>

namespace platform {

std::string PHAsset::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<PHAsset: ") + address + "> " + localIdentifier();
}

}  // namespace platform
