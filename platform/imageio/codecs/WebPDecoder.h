#pragma once

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// WebP through libwebp, still or animated (the first frame, composed on its canvas). Still
// pictures are scaled by the library while it decodes.
class WebPDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;

  std::string typeIdentifier() const override { return "org.webmproject.webp"; }
  std::optional<ImageInfo> readInfo() const override;
  size_t imageCount() const override;
  bool decodeImage(uint32_t minLongSide, RowSink& sink) const override;
};

}  // namespace platform::codecs
