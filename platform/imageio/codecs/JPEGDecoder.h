#pragma once

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// JPEG through libjpeg-turbo: decoded at the smallest DCT scale (n/8) that still covers the size
// asked for, row by row. The embedded thumbnail is the EXIF IFD1 JPEG.
//
// Damage that would only show as grey blocks (a truncated file, a broken Huffman stream) fails
// the decode, which also stops a small file that claims a vast picture from costing more than the
// bytes it has.
class JPEGDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;

  std::string typeIdentifier() const override { return "public.jpeg"; }
  std::optional<ImageInfo> readInfo() const override;
  bool decodeImage(uint32_t minLongSide, RowSink& sink) const override;
  bool decodesReduced() const override { return true; }
  bool decodeThumbnail(uint32_t minLongSide, RowSink& sink) const override;

  // A JPEG held in memory: the embedded previews of other formats.
  [[nodiscard]] static bool decodeData(const uint8_t* data, size_t size, uint32_t minLongSide,
                                       RowSink& sink);
  // The size of a JPEG held in memory, from its header alone.
  [[nodiscard]] static std::optional<ImageInfo> readDataInfo(const uint8_t* data, size_t size);
};

}  // namespace platform::codecs
