/*
 * Holds a bitmap whose pixels are either handed over at creation or made by a decoder on demand.
 * Both factories go through one constructor, and data() tells the two cases apart by m_lazy. Once
 * data() has decoded, a lazy image answers from its stored bytes like any other.
 */
#include "platform/imageio/CGImage.h"

#include "platform/base/Check.h"

namespace platform {

// m_lazy is declared before m_decoder, so it tests the decoder before the move empties it.
CGImage::CGImage(size_t width, size_t height, PixelFormat format, CGColorSpaceRef colorSpace,
                 Bytes pixels, Decoder decoder)
    : m_width(width),
      m_height(height),
      m_format(format),
      m_colorSpace(colorSpace ? std::move(colorSpace) : CGColorSpace::sRGB()),
      m_lazy(decoder != nullptr),
      m_decoder(std::move(decoder)),
      m_pixels(std::move(pixels)) {}

CGImageRef CGImage::create(size_t width, size_t height, PixelFormat format, Bytes pixels,
                           CGColorSpaceRef colorSpace) {
  auto image = std::make_shared<const CGImage>(width, height, format, std::move(colorSpace),
                                               std::move(pixels), nullptr);
  LX_CHECK(image->m_pixels.size() == image->bytesPerRow() * height);
  return image;
}

CGImageRef CGImage::createLazily(size_t width, size_t height, PixelFormat format,
                                 CGColorSpaceRef colorSpace, Decoder decoder) {
  LX_CHECK(decoder);
  return std::make_shared<const CGImage>(width, height, format, std::move(colorSpace), Bytes{},
                                         std::move(decoder));
}

std::span<const uint8_t> CGImage::data() const {
  // m_lazy never changes, while m_decoder is cleared inside call_once; testing m_decoder here
  // would race with the decoding thread.
  if (m_lazy) {
    std::call_once(m_decodeOnce, [this] {
      std::optional<Bytes> pixels = m_decoder();
      // A decoder that disagrees with the size it promised is treated like a broken file.
      if (pixels && pixels->size() == bytesPerRow() * m_height)
        m_pixels = std::move(*pixels);
      m_decoder = nullptr;
    });
  }
  return m_pixels;
}

}  // namespace platform
