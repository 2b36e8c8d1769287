#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/CGImage.h"

namespace platform {

// The JPEG quality, from 0.0 (smallest file) to 1.0 (best), as a number in a properties
// dictionary.
inline constexpr std::string_view kCGImageDestinationLossyCompressionQuality =
    "kCGImageDestinationLossyCompressionQuality";

class CGImageDestination;
using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

// A file being written from bitmaps. JPEG only, one image: the bitmap is written as it is stored,
// with no orientation applied and no metadata but its colour profile. Nothing reaches the URL
// before finalizing, and a finished file replaces the old one in a single step.
class CGImageDestination {
 public:
  CGImageDestination(NSURL url, double quality) : m_url(std::move(url)), m_quality(quality) {}

 private:
  friend CGImageDestinationRef CGImageDestinationCreateWithURL(const NSURL&, std::string_view,
                                                               size_t, const Value&);
  friend void CGImageDestinationAddImage(const CGImageDestinationRef&, const CGImageRef&,
                                         const Value&);
  friend bool CGImageDestinationFinalize(const CGImageDestinationRef&);

  const NSURL m_url;
  const double m_quality;
  CGImageRef m_image;
  double m_imageQuality = 0;
  bool m_finalized = false;
};

// A destination for `count` images of type `type` at a file URL; nothing unless the type is JPEG
// ("public.jpeg" or a type that conforms to it) and the count is 1. `options` may give the
// quality for every image.
CGImageDestinationRef CGImageDestinationCreateWithURL(const NSURL& url, std::string_view type,
                                                      size_t count, const Value& options = Value());
// Adds the image; `properties` may give its quality. An image beyond the count is ignored.
void CGImageDestinationAddImage(const CGImageDestinationRef& destination, const CGImageRef& image,
                                const Value& properties = Value());
// Writes the file. False when no image was added, the image has no pixels, or writing failed;
// a destination is finalized once.
[[nodiscard]] bool CGImageDestinationFinalize(const CGImageDestinationRef& destination);

}  // namespace platform
