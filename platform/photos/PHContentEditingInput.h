#pragma once

#include <optional>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSURL.h"
#include "platform/photos/CLLocation.h"
#include "platform/photos/PHAsset.h"

namespace platform {

// What a photo editor is handed to edit one asset: the file of its full-size image and what the
// library knows about it. A plain value, filled in by whoever hands it over.
class PHContentEditingInput {
 public:
  const std::optional<NSURL>& fullSizeImageURL() const { return m_fullSizeImageURL; }
  void setFullSizeImageURL(std::optional<NSURL> url) { m_fullSizeImageURL = std::move(url); }
  const std::optional<NSDate>& creationDate() const { return m_creationDate; }
  void setCreationDate(std::optional<NSDate> date) { m_creationDate = date; }
  PHAssetMediaType mediaType() const { return m_mediaType; }
  void setMediaType(PHAssetMediaType type) { m_mediaType = type; }
  PHAssetMediaSubtype mediaSubtypes() const { return m_mediaSubtypes; }
  void setMediaSubtypes(PHAssetMediaSubtype subtypes) { m_mediaSubtypes = subtypes; }
  const std::optional<CLLocation>& location() const { return m_location; }
  void setLocation(std::optional<CLLocation> location) { m_location = location; }

 private:
  std::optional<NSURL> m_fullSizeImageURL;
  std::optional<NSDate> m_creationDate;
  PHAssetMediaType m_mediaType = PHAssetMediaTypeUnknown;
  PHAssetMediaSubtype m_mediaSubtypes = PHAssetMediaSubtypeNone;
  std::optional<CLLocation> m_location;
};

}  // namespace platform
