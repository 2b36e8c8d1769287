#pragma once

#include <optional>

#include "platform/imageio/CGImage.h"

namespace platform::codecs {

// Writes a bitmap as a baseline JFIF JPEG, the form every viewer opens. Alpha is dropped (the
// premultiplied colours show the picture over black); a colour profile other than sRGB is kept.
class JPEGEncoder {
 public:
  // `quality` from 0 (smallest) to 1 (best). Nothing when the bitmap has no pixels.
  [[nodiscard]] static std::optional<Bytes> encode(const CGImage& image, double quality);
};

}  // namespace platform::codecs
