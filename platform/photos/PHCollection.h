#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/photos/PHFetchResult.h"
#include "platform/photos/PHObject.h"
#include "platform/photos/PhotoLibraryStore.h"

namespace platform {

class PHCollectionList;
class PHFetchOptions;

// An album or a folder. Tell them apart by their class (PHAssetCollection or PHCollectionList).
class PHCollection : public PHObject {
 public:
  PHCollection(std::string localIdentifier, std::optional<std::string> title)
      : PHObject(std::move(localIdentifier)), m_localizedTitle(std::move(title)) {}

  // Absent for a collection made without a title.
  const std::optional<std::string>& localizedTitle() const { return m_localizedTitle; }

  // The albums and folders directly inside `list`, in creation order. Synchronous, any thread.
  static PHFetchResult<PHCollection> fetchCollectionsInCollectionList(const std::shared_ptr<PHCollectionList>& list,
                                                                      const std::shared_ptr<PHFetchOptions>& options);

  // The object for a stored collection, of the class its kind calls for.
  static std::shared_ptr<PHCollection> collectionWithRecord(const PhotoLibraryStore::CollectionRecord& record);
  static PHFetchResult<PHCollection> resultWithRecords(const std::vector<PhotoLibraryStore::CollectionRecord>& records);

 private:
  std::optional<std::string> m_localizedTitle;
};

}  // namespace platform
