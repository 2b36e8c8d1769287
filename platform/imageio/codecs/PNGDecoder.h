#pragma once

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// PNG through libpng, row by row (interlaced files need the whole picture first). Palettes, grey
// and 16-bit samples come out as 8-bit RGB, with alpha when the file has any transparency.
class PNGDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;

  std::string typeIdentifier() const override { return "public.png"; }
  std::optional<ImageInfo> readInfo() const override;
  bool decodeImage(uint32_t minLongSide, RowSink& sink) const override;
};

}  // namespace platform::codecs
