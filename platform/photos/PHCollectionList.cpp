/*
 * Fetches the collections that lie in no folder, giving an empty result when the library's store
 * cannot be opened.
 */
#include "platform/photos/PHCollectionList.h"

#include "platform/photos/PHPhotoLibrary.h"

namespace platform {

PHFetchResult<PHCollection> PHCollectionList::fetchTopLevelUserCollectionsWithOptions(
    const std::shared_ptr<PHFetchOptions>& options) {
  auto store = PHPhotoLibrary::storeForFetch(options);
  if (!store)
    return {};
  return resultWithRecords(store->topLevelCollections());
}

}  // namespace platform
