#pragma once

// Small pictures in BGRA pixel buffers for the rendering tests, and a way to read them back.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CVPixelBuffer.h"
#include "tests/platform/coreimage/CoreImageTestSupport.h"

namespace renderingtest {

// Red, green, blue, alpha, 8 bits each, straight (not premultiplied) for opaque pixels.
using RGBA = std::array<int, 4>;

// A `width` × `height` BGRA buffer (sRGB, as an unattached buffer is) whose pixel at column x and
// row y, counted from the top, is `color(x, y)`.
inline platform::CVPixelBufferRef bufferOf(size_t width, size_t height,
                                           const std::function<RGBA(size_t, size_t)>& color) {
  platform::CVPixelBufferRef buffer = coreimagetest::makeBuffer(width, height);
  if (!buffer)
    return nullptr;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const RGBA c = color(x, y);
      coreimagetest::setBgra(*buffer, x, y,
                             {static_cast<uint8_t>(c[2]), static_cast<uint8_t>(c[1]),
                              static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[3])});
    }
  }
  return buffer;
}

inline platform::CIImageRef imageOf(size_t width, size_t height,
                                    const std::function<RGBA(size_t, size_t)>& color) {
  return platform::CIImage::imageWithCVPixelBuffer(bufferOf(width, height, color));
}

// The pixel at column x and row y counted from the top of a BGRA buffer.
inline RGBA pixelAt(const platform::CVPixelBufferRef& buffer, size_t x, size_t y) {
  const coreimagetest::Bgra p = coreimagetest::bgraAt(*buffer, x, y);
  return {p[2], p[1], p[0], p[3]};
}

// `image` rendered with `context` into a new `width` × `height` BGRA buffer (sRGB).
inline platform::CVPixelBufferRef rendered(const platform::CIImageRef& image, size_t width, size_t height,
                                           const std::shared_ptr<platform::CIContext>& context =
                                               platform::CIContext::contextWithOptions({})) {
  platform::CVPixelBufferRef buffer = bufferOf(width, height, [](size_t, size_t) { return RGBA{}; });
  context->render(image, buffer);
  return buffer;
}

}  // namespace renderingtest
