/*
 * Reads the records named by the identifiers from the store and keeps those that turn out to be
 * albums.
 */
#include "platform/photos/PHAssetCollection.h"

#include "platform/photos/PHPhotoLibrary.h"

namespace platform {

PHFetchResult<PHAssetCollection> PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers(
    const std::vector<std::string>& identifiers, const std::shared_ptr<PHFetchOptions>& options) {
  auto store = PHPhotoLibrary::storeForFetch(options);
  if (!store)
    return {};
  std::vector<std::shared_ptr<PHAssetCollection>> albums;
  for (const auto& record : store->collectionsWithIdentifiers(identifiers)) {
    // collectionWithRecord makes a PHCollectionList for a folder, so the cast gives null and the
    // folder is dropped.
    if (auto album = std::dynamic_pointer_cast<PHAssetCollection>(collectionWithRecord(record)))
      albums.push_back(std::move(album));
  }
  return PHFetchResult<PHAssetCollection>(std::move(albums));
}

}  // namespace platform
