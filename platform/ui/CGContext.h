#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/foundation/CGGeometry.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/CGImage.h"
#include "platform/ui/CGColor.h"

namespace platform {

// How drawn pixels combine with the pixels already there, numbered as the platform numbers them.
// The Porter-Duff operators and the simplest separable modes are here; the others are not offered.
enum CGBlendMode : int32_t {
  kCGBlendModeNormal = 0,  // the source over the destination
  kCGBlendModeMultiply = 1,
  kCGBlendModeScreen = 2,
  kCGBlendModeClear = 16,
  kCGBlendModeCopy = 17,
  kCGBlendModeSourceIn = 18,
  kCGBlendModeSourceOut = 19,
  kCGBlendModeSourceAtop = 20,
  kCGBlendModeDestinationOver = 21,
  kCGBlendModeDestinationIn = 22,
  kCGBlendModeDestinationOut = 23,
  kCGBlendModeDestinationAtop = 24,
  kCGBlendModeXOR = 25,
  kCGBlendModePlusLighter = 27,
};

// How an image drawn at another pixel size is resampled: kCGInterpolationNone takes the nearest
// pixel; the default and low quality blend the four nearest pixels; medium and high quality do so
// when enlarging but average the whole area an output pixel covers when shrinking, so that no
// detail between the sampled pixels is lost.
enum CGInterpolationQuality : int32_t {
  kCGInterpolationDefault = 0,
  kCGInterpolationNone = 1,
  kCGInterpolationLow = 2,
  kCGInterpolationHigh = 3,
  kCGInterpolationMedium = 4,
};

// A bitmap to draw into: premultiplied RGBA, 8 bits a component. Its user space is in points with
// the origin at the top left and y growing down, `scale` pixels to the point. Colours are taken as
// device RGB and images' pixels as they are, without colour matching. One thread at a time.
class CGContext {
 public:
  // A bitmap of width × height pixels, transparent, or opaque black when `opaque` (then drawing
  // never makes a pixel less than opaque). nullptr when a side is 0 or the bitmap would be larger
  // than a decoded image may be.
  static std::shared_ptr<CGContext> createBitmap(size_t width,
                                                 size_t height,
                                                 double scale,
                                                 bool opaque);

  size_t width() const { return m_width; }
  size_t height() const { return m_height; }
  double scale() const { return m_scale; }

  void setFillColor(const CGColor& color) { m_fillColor = color; }
  // Edges that cross pixels are smoothed only when both are on (as they are at first).
  void setShouldAntialias(bool shouldAntialias) { m_shouldAntialias = shouldAntialias; }
  void setAllowsAntialiasing(bool allowsAntialiasing) { m_allowsAntialiasing = allowsAntialiasing; }
  void setInterpolationQuality(CGInterpolationQuality quality) { m_interpolationQuality = quality; }

  // Paints the fill colour over `rect`. With antialiasing, a pixel that the rectangle's edge
  // crosses takes the share of it that the rectangle covers; without, a pixel is painted when its
  // centre lies inside.
  void fillRect(CGRect rect);
  // Draws `image` stretched over `rect`, whose corners are rounded to whole pixels, combined with
  // what is there by `mode` (one of the modes above; any other number is a programming error),
  // its coverage multiplied by `alpha` (0…1). A rectangle of more pixels than a decoded image may
  // have draws nothing.
  void drawImage(CGRect rect, const CGImage& image, CGBlendMode mode, double alpha);

  // What has been drawn so far: premultiplied RGBA, or RGB from an opaque context.
  CGImageRef makeImage() const;

  CGContext(size_t width, size_t height, double scale, bool opaque);

 private:
  // Combines `count` premultiplied RGBA source pixels, each first weighed by `alpha` (0…255),
  // into the pixels from (x, y) on.
  void composite(size_t x,
                 size_t y,
                 const uint8_t* source,
                 size_t count,
                 CGBlendMode mode,
                 unsigned alpha);

  size_t m_width;
  size_t m_height;
  double m_scale;
  bool m_opaque;
  Bytes m_pixels;
  CGColor m_fillColor{0, 0, 0, 1};
  bool m_shouldAntialias = true;
  bool m_allowsAntialiasing = true;
  CGInterpolationQuality m_interpolationQuality = kCGInterpolationDefault;
};

using CGContextRef = std::shared_ptr<CGContext>;

// The platform's calls; like the platform, they do nothing for no context.
inline void CGContextSetShouldAntialias(const CGContextRef& context, bool shouldAntialias) {
  if (context)
    context->setShouldAntialias(shouldAntialias);
}
inline void CGContextSetAllowsAntialiasing(const CGContextRef& context, bool allowsAntialiasing) {
  if (context)
    context->setAllowsAntialiasing(allowsAntialiasing);
}
inline void CGContextSetInterpolationQuality(const CGContextRef& context,
                                             CGInterpolationQuality quality) {
  if (context)
    context->setInterpolationQuality(quality);
}

}  // namespace platform
