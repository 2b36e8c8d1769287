#include "platform/imageio/codecs/Orientation.h"

#include <cstring>

namespace platform::codecs {

CGImageRef applyOrientation(const CGImageRef& image, int orientation) {
  if (!image || orientation < 2 || orientation > 8)
    return image;
  const std::span<const uint8_t> source = image->data();
  if (source.empty())
    return nullptr;
  const size_t w = image->width();
  const size_t h = image->height();
  const size_t bpp = image->bytesPerPixel();
  const bool swapsSides = orientation >= 5;
  const size_t outWidth = swapsSides ? h : w;
  const size_t outHeight = swapsSides ? w : h;
  Bytes pixels(source.size());
  uint8_t* out = pixels.data();
  for (size_t y = 0; y < outHeight; ++y) {
    for (size_t x = 0; x < outWidth; ++x, out += bpp) {
      // The stored pixel that lands on (x, y) of the upright picture.
      size_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                  // mirrored left to right
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;  // upside down
        case 4: sy = h - 1 - y; break;                  // mirrored top to bottom
        case 5: sx = y; sy = x; break;                  // transposed
        case 6: sx = y; sy = h - 1 - x; break;          // needs a quarter turn clockwise
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;  // transversed
        case 8: sx = w - 1 - y; sy = x; break;          // needs a quarter turn anticlockwise
      }
      std::memcpy(out, source.data() + (sy * w + sx) * bpp, bpp);
    }
  }
  return CGImage::create(outWidth, outHeight, image->pixelFormat(), std::move(pixels),
                         image->colorSpace());
}

}  // namespace platform::codecs
