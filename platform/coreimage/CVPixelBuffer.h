#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coreimage/CoreImageTypes.h"

namespace platform {

using CVReturn = int32_t;
inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnInvalidSize = -6681;

// 8-bit blue, green, red, alpha (premultiplied), in that byte order.
inline constexpr OSType kCVPixelFormatType_32BGRA = 0x42475241;  // 'BGRA'
// 16-bit half floats red, green, blue, alpha (premultiplied), in the buffer's colour space,
// not clamped to 0…1.
inline constexpr OSType kCVPixelFormatType_64RGBAHalf = 0x52476841;  // 'RGhA'

inline constexpr const char* kCVPixelBufferIOSurfacePropertiesKey = "IOSurfaceProperties";
inline constexpr const char* kCVImageBufferCGColorSpaceKey = "CGColorSpace";
inline constexpr const char* kCVPixelBufferOpenGLCompatibilityKey = "OpenGLCompatibility";
inline constexpr const char* kCVPixelBufferMetalCompatibilityKey = "MetalCompatibility";

// A block of pixels in memory, rows top to bottom, zero-filled when created. Shared by
// reference; its pixels may be written by one thread at a time (a render, or the owner).
class CVPixelBuffer {
 public:
  CVPixelBuffer(size_t width, size_t height, OSType pixelFormat, size_t bytesPerRow,
                CFAttributeDictionary attributes, std::vector<uint8_t> pixels);
  CVPixelBuffer(const CVPixelBuffer&) = delete;
  CVPixelBuffer& operator=(const CVPixelBuffer&) = delete;

  size_t width() const { return m_width; }
  size_t height() const { return m_height; }
  OSType pixelFormatType() const { return m_pixelFormat; }
  size_t bytesPerRow() const { return m_bytesPerRow; }
  uint8_t* baseAddress() { return m_pixels.data(); }
  const uint8_t* baseAddress() const { return m_pixels.data(); }
  const CFAttributeDictionary& attributes() const { return m_attributes; }
  // The colour space attached under kCVImageBufferCGColorSpaceKey, else sRGB.
  CGColorSpaceRef colorSpace() const;

 private:
  size_t m_width;
  size_t m_height;
  OSType m_pixelFormat;
  size_t m_bytesPerRow;
  CFAttributeDictionary m_attributes;
  std::vector<uint8_t> m_pixels;
};

using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;

// Makes a zero-filled buffer of `pixelFormat` (one of the two above). Answers kCVReturnSuccess
// and sets `*pixelBufferOut`, or answers the reason and leaves it alone: a zero size is an
// invalid argument, an unknown format an invalid pixel format, a size beyond 65536 pixels a
// side or 4 GiB in all an invalid size, memory that cannot be had an allocation failure.
CVReturn CVPixelBufferCreate(std::nullptr_t allocator, size_t width, size_t height, OSType pixelFormat,
                             const CFAttributeDictionary* attributes, CVPixelBufferRef* pixelBufferOut);

}  // namespace platform
