/*
 * Makes requests on albums in two ways. The three creation calls differ only in type, subtype and
 * title reuse, and share one path that records the creation with the current change; a request on
 * an existing album records nothing until assets are added to it.
 */
#include "platform/photos/PHAssetCollectionChangeRequest.h"

namespace platform {

std::shared_ptr<PHAssetCollectionChangeRequest> PHAssetCollectionChangeRequest::creationRequest(
    PHAssetCollectionType type, PHAssetCollectionSubtype subtype, std::optional<std::string> title,
    bool reusesAlbumWithTitle) {
  // Comes first because the request and its placeholder are built from the identifier returned
  // here.
  std::string identifier = PhotoLibraryChange::current().addCollectionCreation(
      PhotoLibraryChange::CollectionKind::AssetCollection, type, subtype, std::move(title), reusesAlbumWithTitle);
  return std::shared_ptr<PHAssetCollectionChangeRequest>(new PHAssetCollectionChangeRequest(identifier, true));
}

std::shared_ptr<PHAssetCollectionChangeRequest> PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(
    std::optional<std::string> title) {
  return creationRequest(PHAssetCollectionTypeAlbum, PHAssetCollectionSubtypeAlbumRegular, std::move(title));
}

std::shared_ptr<PHAssetCollectionChangeRequest>
PHAssetCollectionChangeRequest::findOrCreationRequestForAssetCollectionWithTitle(const std::string& title) {
  // The final true asks for an album with this title to be reused; the other creation calls leave
  // it false.
  return creationRequest(PHAssetCollectionTypeAlbum, PHAssetCollectionSubtypeAlbumRegular, title, true);
}

std::shared_ptr<PHAssetCollectionChangeRequest> PHAssetCollectionChangeRequest::creationRequestForSmartAlbumWithTitle(
    std::optional<std::string> title) {
  return creationRequest(PHAssetCollectionTypeSmartAlbum, PHAssetCollectionSubtypeSmartAlbumGeneric, std::move(title));
}

std::shared_ptr<PHAssetCollectionChangeRequest> PHAssetCollectionChangeRequest::changeRequestForAssetCollection(
    const std::shared_ptr<PHAssetCollection>& collection) {
  if (!collection)
    return nullptr;
  // With false the request gets no placeholder, and later additions name the existing album.
  return std::shared_ptr<PHAssetCollectionChangeRequest>(
      new PHAssetCollectionChangeRequest(collection->localIdentifier(), false));
}

}  // namespace platform
