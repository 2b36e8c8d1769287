/*
 * Allocates pixel memory for buffers and looks up the colour space attached to one.
 * CVPixelBufferCreate validates the request, derives a padded row length, obtains zeroed storage
 * and moves it into a shared CVPixelBuffer. The constructor checks nothing, so the sizes and the
 * storage it receives must already agree.
 */
#include "platform/coreimage/CVPixelBuffer.h"

#include <new>

#include "platform/coreimage/HugePages.h"

namespace platform {
namespace {

// Rows start on cache-line boundaries, as the system's buffers do: code that walks a buffer
// must step by bytesPerRow(), never by width × pixel size.
constexpr size_t kRowAlignment = 64;
constexpr size_t kMaxSide = 65536;
constexpr size_t kMaxBytes = size_t(4) << 30;

size_t bytesPerPixel(OSType pixelFormat) {
  switch (pixelFormat) {
    case kCVPixelFormatType_32BGRA:
      return 4;
    case kCVPixelFormatType_64RGBAHalf:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

CVPixelBuffer::CVPixelBuffer(size_t width, size_t height, OSType pixelFormat, size_t bytesPerRow,
                             CFAttributeDictionary attributes, std::vector<uint8_t> pixels)
    : m_width(width),
      m_height(height),
      m_pixelFormat(pixelFormat),
      m_bytesPerRow(bytesPerRow),
      m_attributes(std::move(attributes)),
      m_pixels(std::move(pixels)) {}

CGColorSpaceRef CVPixelBuffer::colorSpace() const {
  const auto found = m_attributes.find(kCVImageBufferCGColorSpaceKey);
  if (found != m_attributes.end()) {
    // A value of another type, or a null colour space, counts as no attachment and falls through
    // to sRGB.
    if (const auto* space = std::get_if<CGColorSpaceRef>(&found->second); space != nullptr && *space)
      return *space;
  }
  return CGColorSpace::sRGB();
}

CVReturn CVPixelBufferCreate(std::nullptr_t, size_t width, size_t height, OSType pixelFormat,
                             const CFAttributeDictionary* attributes, CVPixelBufferRef* pixelBufferOut) {
  if (width == 0 || height == 0 || pixelBufferOut == nullptr)
    return kCVReturnInvalidArgument;
  const size_t pixelSize = bytesPerPixel(pixelFormat);
  if (pixelSize == 0)
    return kCVReturnInvalidPixelFormat;
  if (width > kMaxSide || height > kMaxSide)
    return kCVReturnInvalidSize;
  // Rounds the row up to a multiple of 64: 17 BGRA pixels need 68 bytes, and (68 + 63) / 64 * 64
  // gives 128. The side limit checked just before keeps this product and the total below within a
  // 64-bit size_t.
  const size_t bytesPerRow = (width * pixelSize + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  if (bytesPerRow * height > kMaxBytes)
    return kCVReturnInvalidSize;
  std::vector<uint8_t> pixels;
  try {
    // Reserving first gives the block its address while its pages are still unwritten, so the
    // advice comes before resize fills them with zeros. The resize stays within the reserved
    // capacity and so cannot move the block.
    pixels.reserve(bytesPerRow * height);
    HugePages::adviseFor(pixels.data(), bytesPerRow * height);
    pixels.resize(bytesPerRow * height);
  } catch (const std::bad_alloc&) {
    return kCVReturnAllocationFailed;
  }
  *pixelBufferOut = std::make_shared<CVPixelBuffer>(width, height, pixelFormat, bytesPerRow,
                                                    attributes ? *attributes : CFAttributeDictionary{},
                                                    std::move(pixels));
  return kCVReturnSuccess;
}

}  // namespace platform
