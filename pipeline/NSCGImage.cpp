#include "pipeline/NSCGImage.h"

#include <cstdio>

namespace lumetra {
namespace {

// The size as "(%.3f, %.3f)".
// TODO(merge): use the common size-to-text helper, NSStringFromSize2, once it is on main.
std::string sizeText(platform::CGSize size) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.3f, %.3f)", size.width, size.height);
  return text;
}

}  // namespace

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
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "NSCGImage (" + std::string(address) + ") size = " + sizeText(size());
}

}  // namespace lumetra
