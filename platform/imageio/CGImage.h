#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/foundation/Value.h"
#include "platform/imageio/CGColorSpace.h"

namespace platform {

class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

// An immutable bitmap, shared by reference: 8 bits per component, rows top to bottom, tightly
// packed. Alpha is premultiplied, as the platform's bitmaps are, so that scaling and compositing
// need no further care.
class CGImage {
 public:
  enum class PixelFormat { RGB8, RGBA8Premultiplied };
  // Produces the pixels of a lazily decoded image: exactly height × bytesPerRow bytes, or nothing
  // when the file no longer decodes.
  using Decoder = std::function<std::optional<Bytes>()>;

  // A bitmap of `pixels`, which must hold height × width × bytesPerPixel bytes.
  static CGImageRef create(size_t width, size_t height, PixelFormat format, Bytes pixels,
                           CGColorSpaceRef colorSpace);
  // A bitmap whose size is known now and whose pixels `decoder` makes on first use, once.
  static CGImageRef createLazily(size_t width, size_t height, PixelFormat format,
                                 CGColorSpaceRef colorSpace, Decoder decoder);

  size_t width() const { return m_width; }
  size_t height() const { return m_height; }
  PixelFormat pixelFormat() const { return m_format; }
  bool hasAlpha() const { return m_format == PixelFormat::RGBA8Premultiplied; }
  size_t bytesPerPixel() const { return hasAlpha() ? 4 : 3; }
  size_t bytesPerRow() const { return m_width * bytesPerPixel(); }
  const CGColorSpaceRef& colorSpace() const { return m_colorSpace; }

  // The pixels. For a lazily decoded image the first call decodes, on the calling thread, while
  // other callers wait; when decoding fails the answer is empty, now and later.
  std::span<const uint8_t> data() const;

  CGImage(size_t width, size_t height, PixelFormat format, CGColorSpaceRef colorSpace,
          Bytes pixels, Decoder decoder);
  CGImage(const CGImage&) = delete;
  CGImage& operator=(const CGImage&) = delete;

 private:
  size_t m_width;
  size_t m_height;
  PixelFormat m_format;
  CGColorSpaceRef m_colorSpace;
  const bool m_lazy;
  mutable std::once_flag m_decodeOnce;
  mutable Decoder m_decoder;
  mutable Bytes m_pixels;
};

// The platform's accessors, which answer 0 for no image.
inline size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
inline size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }

}  // namespace platform
