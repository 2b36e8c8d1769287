#pragma once

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// GIF through giflib: the first frame on its transparent canvas. Frames are counted by skipping
// their compressed data, never by decoding them.
class GIFDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;

  std::string typeIdentifier() const override { return "com.compuserve.gif"; }
  std::optional<ImageInfo> readInfo() const override;
  size_t imageCount() const override;
  bool decodeImage(uint32_t minLongSide, RowSink& sink) const override;
};

}  // namespace platform::codecs
