/*
 * Looks up the asked-for identifiers in the library's store and builds a new object from each
 * record found. Two fetches of one picture thus give separate objects, which the default isEqual
 * treats as different.
 */
#include "platform/photos/PHAsset.h"

#include <cstdio>

#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoLibraryStore.h"

namespace platform {

PHFetchResult<PHAsset> PHAsset::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                const std::shared_ptr<PHFetchOptions>& options) {
  auto store = PHPhotoLibrary::storeForFetch(options);
  // The result is then empty, just as for unknown identifiers; storeForFetch has already logged
  // why.
  if (!store)
    return {};
  std::vector<std::shared_ptr<PHAsset>> assets;
  // The library holds pictures only.
  for (const auto& record : store->assetsWithIdentifiers(identifiers))
    assets.push_back(std::make_shared<PHAsset>(record.localIdentifier, PHAssetMediaTypeImage,
                                               static_cast<uint64_t>(record.pixelWidth),
                                               static_cast<uint64_t>(record.pixelHeight), record.creationDate));
  return PHFetchResult<PHAsset>(std::move(assets));
}

std::string PHAsset::description() const {
  // A 64-bit address in hex needs 19 bytes with its 0x and terminator.
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<PHAsset: ") + address + "> " + localIdentifier();
}

}  // namespace platform
