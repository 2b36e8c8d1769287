#pragma once

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// TIFF through libtiff's RGBA reader, which knows every photometric kind, bit depth and
// compression the library does. Read a strip or tile band at a time; the embedded thumbnail is
// the EXIF IFD1 JPEG, when a file has one.
class TIFFDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;

  std::string typeIdentifier() const override { return "public.tiff"; }
  std::optional<ImageInfo> readInfo() const override;
  size_t imageCount() const override;
  bool decodeImage(uint32_t minLongSide, RowSink& sink) const override;
  bool decodeThumbnail(uint32_t minLongSide, RowSink& sink) const override;
};

}  // namespace platform::codecs
