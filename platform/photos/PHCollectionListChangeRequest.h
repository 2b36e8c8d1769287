#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/PHChangeRequest.h"
#include "platform/photos/PHCollectionList.h"

namespace platform {

// Creates a folder, or moves albums and folders into one. Only inside a change block
// (PHPhotoLibrary::performChanges). A new folder starts at the top level.
class PHCollectionListChangeRequest : public PHChangeRequest {
 public:
  static std::shared_ptr<PHCollectionListChangeRequest> creationRequestForCollectionListWithTitle(
      std::optional<std::string> title);
  // Nothing for no folder.
  static std::shared_ptr<PHCollectionListChangeRequest> changeRequestForCollectionList(
      const std::shared_ptr<PHCollectionList>& list);

  // The folder to be, for a creation request; nothing otherwise.
  std::shared_ptr<PHObjectPlaceholder> placeholderForCreatedCollectionList() const { return placeholder(); }

  // Moves collections (or placeholders of ones made in the same change) out of wherever they are
  // into this folder. Moving a folder into itself or into a folder inside it fails the change.
  void addChildCollections(const std::vector<std::shared_ptr<const PHObject>>& collections) {
    addMembers(PhotoLibraryChange::CollectionKind::CollectionList, collections);
  }

 private:
  using PHChangeRequest::PHChangeRequest;
};

}  // namespace platform
