/*
 * Wraps a bitmap reference and works out size, bounds and description from it on each call, so
 * they follow whatever bitmap is currently set.
 */
#include "pipeline/NSCGImage.h"

#include <cstdio>

#include "common/Utilities_Common.h"

namespace lumetra {

NSCGImage::NSCGImage(platform::CGImageRef image) : m_cgImage(std::move(image)) {}

std::shared_ptr<NSCGImage> NSCGImage::imageWithCGImage(platform::CGImageRef image) {
  return std::make_shared<NSCGImage>(std::move(image));
}

platform::CGSize NSCGImage::size() const {
  return {double(platform::CGImageGetWidth(m_cgImage)),
          double(platform::CGImageGetHeight(m_cgImage))};
}

platform::CGRect NSCGImage::bounds() const {
  return {{0, 0}, size()};
}

std::string NSCGImage::description() const {
  char address[32];
  // "0x" and the 16 digits of a 64-bit address take 19 bytes with the terminator, well within the
  // 32.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "NSCGImage (" + std::string(address) + ") size = " + NSStringFromSize2(size());
}

}  // namespace lumetra
