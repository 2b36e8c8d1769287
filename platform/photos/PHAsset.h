#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/photos/CLLocation.h"
#include "platform/photos/PHFetchResult.h"
#include "platform/photos/PHObject.h"

namespace platform {

class PHFetchOptions;

enum PHAssetMediaType : int64_t {
  PHAssetMediaTypeUnknown = 0,
  PHAssetMediaTypeImage = 1,
  PHAssetMediaTypeVideo = 2,
  PHAssetMediaTypeAudio = 3,
};

// A bit set of PHAssetMediaSubtype... values.
using PHAssetMediaSubtype = uint64_t;
inline constexpr PHAssetMediaSubtype PHAssetMediaSubtypeNone = 0;

enum PHAssetSourceType : uint64_t {
  PHAssetSourceTypeNone = 0,
  PHAssetSourceTypeUserLibrary = 1,
  PHAssetSourceTypeCloudShared = 2,
  PHAssetSourceTypeiTunesSynced = 4,
};

using PHAssetBurstSelectionType = uint64_t;
inline constexpr PHAssetBurstSelectionType PHAssetBurstSelectionTypeNone = 0;

// A picture or a movie as the photo library describes it: what the library keeps of one of its
// assets, or nothing known for an asset made by identifier alone. Kinds of asset that stand in for
// the library's (a file acting as an asset) replace the answers. Shared by reference.
class PHAsset : public PHObject, public std::enable_shared_from_this<PHAsset> {
 public:
  explicit PHAsset(std::string localIdentifier = {}) : PHObject(std::move(localIdentifier)) {}
  PHAsset(std::string localIdentifier, PHAssetMediaType mediaType, uint64_t pixelWidth, uint64_t pixelHeight,
          std::optional<NSDate> creationDate)
      : PHObject(std::move(localIdentifier)),
        m_mediaType(mediaType),
        m_pixelWidth(pixelWidth),
        m_pixelHeight(pixelHeight),
        m_creationDate(creationDate) {}

  // The library's assets named by `identifiers`, in that order; identifiers it does not know are
  // left out. Synchronous, any thread.
  static PHFetchResult<PHAsset> fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                const std::shared_ptr<PHFetchOptions>& options);

  virtual PHAssetMediaType mediaType() const { return m_mediaType; }
  virtual PHAssetMediaSubtype mediaSubtypes() const { return PHAssetMediaSubtypeNone; }
  // Not const: an asset may work its size out on first use. As shown, turned upright.
  virtual uint64_t pixelWidth() { return m_pixelWidth; }
  virtual uint64_t pixelHeight() { return m_pixelHeight; }
  // When the picture was taken. Not const: an asset may read its dates on first use.
  virtual std::optional<NSDate> creationDate() { return m_creationDate; }
  virtual std::optional<NSDate> modificationDate() const { return std::nullopt; }
  virtual std::optional<CLLocation> location() const { return std::nullopt; }
  virtual double duration() const { return 0; }
  virtual bool hidden() const { return false; }
  virtual bool isFavorite() const { return false; }
  virtual std::optional<std::string> burstIdentifier() const { return std::nullopt; }
  virtual PHAssetBurstSelectionType burstSelectionTypes() const {
    return PHAssetBurstSelectionTypeNone;
  }
  virtual bool representsBurst() const { return false; }
  virtual PHAssetSourceType sourceType() const { return PHAssetSourceTypeNone; }

  // Identity: an asset equals only itself unless a kind of asset says otherwise; equal assets
  // hash alike.
  virtual bool isEqual(const PHAsset& other) const { return this == &other; }
  virtual size_t hash() const { return std::hash<const void*>()(this); }
  virtual std::string description() const;

 private:
  PHAssetMediaType m_mediaType = PHAssetMediaTypeUnknown;
  uint64_t m_pixelWidth = 0;
  uint64_t m_pixelHeight = 0;
  std::optional<NSDate> m_creationDate;
};

}  // namespace platform
