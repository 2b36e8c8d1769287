#pragma once

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// HEIF and AVIF through libheif. The type comes from the file's brands before the library is
// loaded, so on a system without it such a file is still the picture it says it is. The library
// applies the file's own rotation, mirror and crop boxes, so pictures come out upright and report
// no orientation; an EXIF orientation inside a HEIF file is not how it stands and is ignored.
// Thumbnails are the file's thumbnail images.
class HEIFDecoder final : public ImageDecoder {
 public:
  HEIFDecoder(std::string path, std::string typeIdentifier)
      : ImageDecoder(std::move(path)), m_typeIdentifier(std::move(typeIdentifier)) {}

  std::string typeIdentifier() const override { return m_typeIdentifier; }
  std::optional<DecoderUnavailability> unavailability() const override;
  std::optional<ImageInfo> readInfo() const override;
  size_t imageCount() const override;
  ExifMetadata readMetadata() const override;
  bool decodeImage(uint32_t minLongSide, RowSink& sink) const override;
  bool decodeThumbnail(uint32_t minLongSide, RowSink& sink) const override;

 private:
  std::string m_typeIdentifier;
};

}  // namespace platform::codecs
