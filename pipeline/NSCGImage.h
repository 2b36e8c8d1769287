#pragma once

#include <memory>
#include <string>

#include "platform/foundation/CGGeometry.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/CGImage.h"

namespace lumetra {

// Carries one decoded bitmap (or none) with its size; the result of the thumbnail functions.
// Whoever keeps the wrapper keeps the bitmap alive. Not synchronised: one thread at a time.
class NSCGImage {
 public:
  // Takes a reference of its own to `image`, which may be absent.
  explicit NSCGImage(platform::CGImageRef image);
  static std::shared_ptr<NSCGImage> imageWithCGImage(platform::CGImageRef image);

  const platform::CGImageRef& cgImage() const { return m_cgImage; }
  void setCGImage(platform::CGImageRef image) { m_cgImage = std::move(image); }

  // The bitmap's size in pixels; (0, 0) without one.
  platform::CGSize size() const;
  // Origin (0, 0) and size().
  platform::CGRect bounds() const;

  // Image properties for callers that want to keep them with the picture; null when none.
  const platform::Value& properties() const { return m_properties; }
  void setProperties(platform::Value properties) { m_properties = std::move(properties); }

  // "NSCGImage (0x…) size = (640.000, 480.000)".
  std::string description() const;

 private:
  platform::CGImageRef m_cgImage;
  platform::Value m_properties;
};

}  // namespace lumetra
