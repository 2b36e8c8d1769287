#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/PHCollection.h"

namespace platform {

enum PHAssetCollectionType : int {
  PHAssetCollectionTypeAlbum = 1,       // made by the user or a program; takes assets
  PHAssetCollectionTypeSmartAlbum = 2,  // kept by the library itself; takes no assets
};

enum PHAssetCollectionSubtype : int {
  PHAssetCollectionSubtypeAlbumRegular = 2,
  PHAssetCollectionSubtypeSmartAlbumGeneric = 200,
};

// An album: a collection of assets.
class PHAssetCollection : public PHCollection {
 public:
  PHAssetCollection(std::string localIdentifier, std::optional<std::string> title, PHAssetCollectionType type,
                    PHAssetCollectionSubtype subtype)
      : PHCollection(std::move(localIdentifier), std::move(title)), m_type(type), m_subtype(subtype) {}

  PHAssetCollectionType assetCollectionType() const { return m_type; }
  PHAssetCollectionSubtype assetCollectionSubtype() const { return m_subtype; }

  // The albums among `identifiers`, in creation order; unknown identifiers and folders are left
  // out. Synchronous, any thread.
  static PHFetchResult<PHAssetCollection> fetchAssetCollectionsWithLocalIdentifiers(
      const std::vector<std::string>& identifiers, const std::shared_ptr<PHFetchOptions>& options);

 private:
  PHAssetCollectionType m_type;
  PHAssetCollectionSubtype m_subtype;
};

}  // namespace platform
