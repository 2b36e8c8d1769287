#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHChangeRequest.h"

namespace platform {

// Creates an album, or adds assets to one. Only inside a change block
// (PHPhotoLibrary::performChanges). A new album starts at the top level, after every collection
// already there.
class PHAssetCollectionChangeRequest : public PHChangeRequest {
 public:
  static std::shared_ptr<PHAssetCollectionChangeRequest> creationRequestForAssetCollectionWithTitle(
      std::optional<std::string> title);
  // Like a creation request, except that when the change commits and a top-level regular album
  // with exactly `title` exists (the last one, if several), that album is used instead of a new
  // one. The search runs under the library's write lock, so programs doing this together make one
  // album between them. The placeholder then stands for the album found: fetches by its identifier
  // and additions to it, in this change and later ones, reach that album.
  static std::shared_ptr<PHAssetCollectionChangeRequest> findOrCreationRequestForAssetCollectionWithTitle(
      const std::string& title);
  // Smart albums are the library's own; tests and the library's tool make them to show how
  // programs meet them. They take no assets.
  static std::shared_ptr<PHAssetCollectionChangeRequest> creationRequestForSmartAlbumWithTitle(
      std::optional<std::string> title);
  // Nothing for no album.
  static std::shared_ptr<PHAssetCollectionChangeRequest> changeRequestForAssetCollection(
      const std::shared_ptr<PHAssetCollection>& collection);

  // The album to be, for a creation request; nothing otherwise.
  std::shared_ptr<PHObjectPlaceholder> placeholderForCreatedAssetCollection() const { return placeholder(); }

  // Adds assets or placeholders of assets made in the same change; one already in the album stays
  // where it is. An identifier the library does not know fails the change.
  void addAssets(const std::vector<std::shared_ptr<const PHObject>>& assets) {
    addMembers(PhotoLibraryChange::CollectionKind::AssetCollection, assets);
  }

 private:
  using PHChangeRequest::PHChangeRequest;
  static std::shared_ptr<PHAssetCollectionChangeRequest> creationRequest(PHAssetCollectionType type,
                                                                         PHAssetCollectionSubtype subtype,
                                                                         std::optional<std::string> title,
                                                                         bool reusesAlbumWithTitle = false);
};

}  // namespace platform
