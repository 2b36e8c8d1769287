/*
 * Turns stored collection records into objects of the right class. Fetches of a folder's contents
 * and of the top level both pass through resultWithRecords, which keeps the order of the records,
 * while album fetches call collectionWithRecord directly.
 */
#include "platform/photos/PHCollection.h"

#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHCollectionList.h"
#include "platform/photos/PHPhotoLibrary.h"

namespace platform {

PHFetchResult<PHCollection> PHCollection::fetchCollectionsInCollectionList(
    const std::shared_ptr<PHCollectionList>& list, const std::shared_ptr<PHFetchOptions>& options) {
  auto store = PHPhotoLibrary::storeForFetch(options);
  // No folder gives an empty result, not the top level.
  if (!store || !list)
    return {};
  return resultWithRecords(store->collectionsInList(list->localIdentifier()));
}

std::shared_ptr<PHCollection> PHCollection::collectionWithRecord(const PhotoLibraryStore::CollectionRecord& record) {
  if (record.kind == PhotoLibraryStore::CollectionKind::CollectionList)
    return std::make_shared<PHCollectionList>(record.localIdentifier, record.title);
  // Every kind other than CollectionList becomes an album. The stored numbers are cast unchecked,
  // so type 2 with subtype 200 comes back as a generic smart album.
  return std::make_shared<PHAssetCollection>(record.localIdentifier, record.title,
                                             static_cast<PHAssetCollectionType>(record.type),
                                             static_cast<PHAssetCollectionSubtype>(record.subtype));
}

PHFetchResult<PHCollection> PHCollection::resultWithRecords(
    const std::vector<PhotoLibraryStore::CollectionRecord>& records) {
  std::vector<std::shared_ptr<PHCollection>> collections;
  for (const auto& record : records)
    collections.push_back(collectionWithRecord(record));
  return PHFetchResult<PHCollection>(std::move(collections));
}

}  // namespace platform
