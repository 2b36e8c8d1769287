#pragma once

#include <memory>

#include "platform/foundation/NSURL.h"
#include "platform/photos/PHChangeRequest.h"

namespace platform {

// Creates an asset. Only inside a change block (PHPhotoLibrary::performChanges).
class PHAssetChangeRequest : public PHChangeRequest {
 public:
  // The library keeps its own copy of the file, read when the change commits: a file that is
  // missing, not a regular file or not a picture the library can read fails the whole change.
  static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromImageAtFileURL(const NSURL& fileURL);

  // The asset to be; its identifier is final and can be kept before the change commits.
  std::shared_ptr<PHObjectPlaceholder> placeholderForCreatedAsset() const { return placeholder(); }

 private:
  using PHChangeRequest::PHChangeRequest;
};

}  // namespace platform
