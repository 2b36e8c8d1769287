#include "pipeline/ItemFailure.h"

#include <cstring>

#include "common/Utilities_Common.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/ui/UserReport.h"

namespace lumetra {

std::string ItemFailure::line(const std::string& itemName, const std::string& reason) {
  return platform::stringWithFormat(localizedString("Item Failed Format"), itemName, reason);
}

std::string ItemFailure::reason(const platform::NSErrorPtr& error) {
  if (!error)
    return localizedString("Nothing was delivered");
  // The description of a system error carries the path it happened on, which is the staging
  // folder's rather than the user's: the error's number says it in the user's words.
  if (error->domain() == platform::NSPOSIXErrorDomain)
    return localizedString(std::strerror(static_cast<int>(error->code())));
  // A picture whose decoder is missing: the platform names the library and what is wrong with
  // it, and both are worded here.
  if (error->is(platform::NSCocoaErrorDomain, platform::NSFeatureUnsupportedError)) {
    const std::string problem =
        error->userInfoValue(platform::kCGImageSourceMissingLibraryProblemKey);
    if (!problem.empty()) {
      const std::string missing = platform::stringWithFormat(
          localizedString(problem),
          error->userInfoValue(platform::kCGImageSourceMissingLibraryKey));
      return platform::stringWithFormat(
          localizedString("This kind of picture cannot be read on this system (%@)"), missing);
    }
  }
  return localizedString(error->localizedDescription());
}

void ItemFailure::report(const std::string& itemName, const std::string& reason) {
  platform::UserReport::tell(line(itemName, reason), platform::UserReport::Kind::ItemNotShared);
}

void ItemFailure::report(const std::string& itemName, const platform::NSErrorPtr& error) {
  report(itemName, reason(error));
}

}  // namespace lumetra
