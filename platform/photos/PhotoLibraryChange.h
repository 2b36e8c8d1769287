#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/foundation/NSURL.h"

namespace platform {

// The requests that one change block made, in the order it made them. A change block runs on the
// library's queue with its change as that thread's current change; change requests record
// themselves there, and the library commits them together or not at all.
class PhotoLibraryChange {
 public:
  enum class CollectionKind { AssetCollection = 1, CollectionList = 2 };

  struct AssetCreation {
    NSURL source;
    std::string localIdentifier;
  };
  struct CollectionCreation {
    std::string localIdentifier;
    CollectionKind kind;
    int type;
    int subtype;
    std::optional<std::string> title;
    // Stands for the last top-level regular album of the same title when there is one, instead of
    // making another; decided under the library's write lock.
    bool reusesAlbumWithTitle = false;
  };
  // Assets added to an album, or collections moved into a folder.
  struct Addition {
    std::string containerIdentifier;
    CollectionKind containerKind;
    std::vector<std::string> memberIdentifiers;
  };

  PhotoLibraryChange() = default;
  PhotoLibraryChange(const PhotoLibraryChange&) = delete;
  PhotoLibraryChange& operator=(const PhotoLibraryChange&) = delete;

  // Runs `block` with this as the calling thread's current change.
  void collect(const MoveOnlyFunction<void()>& block);
  // The change whose block runs on the calling thread. Making a change request anywhere else is a
  // programming error and stops the process.
  static PhotoLibraryChange& current();
  // Whether `change` is still collecting on the calling thread: a request kept past its change
  // block must not be used.
  static bool isCurrent(const PhotoLibraryChange* change);

  // The identifier of the asset whose original is named by `uuid`.
  static std::string assetIdentifierWithUUID(const std::string& uuid);

  // Each creation reserves and answers the new object's identifier.
  std::string addAssetCreation(const NSURL& source);
  std::string addCollectionCreation(CollectionKind kind, int type, int subtype, std::optional<std::string> title,
                                    bool reusesAlbumWithTitle = false);
  // A collection that keeps the identifier it had, as one brought back from a lost database.
  void addCollectionCreation(CollectionCreation creation) {
    m_collectionCreations.push_back(std::move(creation));
  }
  void addAddition(Addition addition) { m_additions.push_back(std::move(addition)); }

  bool isEmpty() const { return m_assetCreations.empty() && m_collectionCreations.empty() && m_additions.empty(); }
  const std::vector<AssetCreation>& assetCreations() const { return m_assetCreations; }
  const std::vector<CollectionCreation>& collectionCreations() const { return m_collectionCreations; }
  const std::vector<Addition>& additions() const { return m_additions; }

 private:
  std::vector<AssetCreation> m_assetCreations;
  std::vector<CollectionCreation> m_collectionCreations;
  std::vector<Addition> m_additions;
};

}  // namespace platform
