#include "platform/extension/NSItemProvider.h"

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/DispatchWidthLimit.h"
#include "platform/types/UTType.h"

namespace platform {

namespace {
// Loads read and copy files: beyond a few at once they only wait on each other for the disk.
constexpr size_t kLoadsAtOnce = 4;
}  // namespace

void NSItemProvider::runLoad(DispatchTask task) {
  static NoDestructor<DispatchWidthLimit> loads(kLoadsAtOnce);
  loads->async(std::move(task));
}

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& type) const {
  for (const std::string& registered : registeredTypeIdentifiers()) {
    if (UTTypeConformsTo(registered, type))
      return true;
  }
  return false;
}

}  // namespace platform
