/*
 * Records the file with the current change, then wraps the identifier this yields in a request
 * that carries a placeholder.
 */
#include "platform/photos/PHAssetChangeRequest.h"

namespace platform {

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
    const NSURL& fileURL) {
  return std::shared_ptr<PHAssetChangeRequest>(
      new PHAssetChangeRequest(PhotoLibraryChange::current().addAssetCreation(fileURL), true));
}

}  // namespace platform
