/*
 * Gathers what one change block asks for: the change is published in a thread-local pointer while
 * the block runs, requests reach it there, and creations are queued with identifiers made before
 * anything is stored.
 */
#include "platform/photos/PhotoLibraryChange.h"

#include <utility>

#include "platform/base/Check.h"
#include "platform/foundation/NSUUID.h"

namespace platform {

namespace {
thread_local PhotoLibraryChange* t_currentChange = nullptr;

// Identifiers read "<UUID>/L0/<kind>": the UUID alone names an asset's original on disk, the
// suffix tells assets, albums and folders apart for people reading them.
constexpr const char* kAssetSuffix = "/L0/001";
// The UUID must come first: the store cuts at the first slash to name an asset's file.
std::string reserveIdentifier(const char* suffix) { return NSUUID().UUIDString() + suffix; }
}  // namespace

std::string PhotoLibraryChange::assetIdentifierWithUUID(const std::string& uuid) { return uuid + kAssetSuffix; }

void PhotoLibraryChange::collect(const MoveOnlyFunction<void()>& block) {
  LX_CHECK(t_currentChange == nullptr);  // change blocks do not nest
  t_currentChange = this;
  block();
  t_currentChange = nullptr;
}

PhotoLibraryChange& PhotoLibraryChange::current() {
  LX_CHECK(t_currentChange != nullptr);
  return *t_currentChange;
}

// Without the null test, a null `change` would match the null pointer of an idle thread.
bool PhotoLibraryChange::isCurrent(const PhotoLibraryChange* change) { return change && change == t_currentChange; }

std::string PhotoLibraryChange::addAssetCreation(const NSURL& source) {
  std::string identifier = reserveIdentifier(kAssetSuffix);
  m_assetCreations.push_back({source, identifier});
  // Answered before the commit, so the same block can already add the asset to an album; the store
  // writes assets before additions.
  return identifier;
}

std::string PhotoLibraryChange::addCollectionCreation(CollectionKind kind, int type, int subtype,
                                                      std::optional<std::string> title, bool reusesAlbumWithTitle) {
  // If an existing album is reused, the store records this identifier as its alias.
  std::string identifier = reserveIdentifier(kind == CollectionKind::AssetCollection ? "/L0/040" : "/L0/020");
  m_collectionCreations.push_back({identifier, kind, type, subtype, std::move(title), reusesAlbumWithTitle});
  return identifier;
}

}  // namespace platform
