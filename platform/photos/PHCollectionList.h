#pragma once

#include <memory>

#include "platform/photos/PHCollection.h"

namespace platform {

// How folders are stored; a folder holds albums and other folders.
enum PHCollectionListType : int { PHCollectionListTypeFolder = 2 };
enum PHCollectionListSubtype : int { PHCollectionListSubtypeRegularFolder = 100 };

// A folder of albums and folders.
class PHCollectionList : public PHCollection {
 public:
  using PHCollection::PHCollection;

  // The albums and folders that are in no folder, smart albums included, in creation order.
  // Synchronous, any thread.
  static PHFetchResult<PHCollection> fetchTopLevelUserCollectionsWithOptions(
      const std::shared_ptr<PHFetchOptions>& options);
};

}  // namespace platform
