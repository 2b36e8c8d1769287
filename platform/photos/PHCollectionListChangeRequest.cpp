/*
 * Makes requests on folders: a new one is recorded with the current change at once, while an
 * existing one is only named until collections are added to it.
 */
#include "platform/photos/PHCollectionListChangeRequest.h"

namespace platform {

std::shared_ptr<PHCollectionListChangeRequest> PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle(
    std::optional<std::string> title) {
  // The identifier is taken before anything commits, so the placeholder can already be added to
  // another folder in this change.
  std::string identifier = PhotoLibraryChange::current().addCollectionCreation(
      PhotoLibraryChange::CollectionKind::CollectionList, PHCollectionListTypeFolder,
      PHCollectionListSubtypeRegularFolder, std::move(title));
  return std::shared_ptr<PHCollectionListChangeRequest>(new PHCollectionListChangeRequest(identifier, true));
}

std::shared_ptr<PHCollectionListChangeRequest> PHCollectionListChangeRequest::changeRequestForCollectionList(
    const std::shared_ptr<PHCollectionList>& list) {
  if (!list)
    return nullptr;
  return std::shared_ptr<PHCollectionListChangeRequest>(new PHCollectionListChangeRequest(list->localIdentifier(), false));
}

}  // namespace platform
