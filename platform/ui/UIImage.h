#pragma once

#include <memory>

#include "platform/foundation/CGGeometry.h"
#include "platform/ui/CGContext.h"

namespace platform {

class CGImage;

// How a bitmap must be turned to stand upright, as EXIF numbers it (1 = up … 8).
enum class UIImageOrientation { Up = 1, UpMirrored, Down, DownMirrored, LeftMirrored, Right, RightMirrored, Left };

// An in-memory picture: a bitmap, the orientation it should be shown in, and how many of its
// pixels make a point.
class UIImage {
 public:
  explicit UIImage(std::shared_ptr<const platform::CGImage> bitmap,
                   UIImageOrientation orientation = UIImageOrientation::Up,
                   double scale = 1.0);

  const std::shared_ptr<const platform::CGImage>& CGImage() const { return m_bitmap; }
  UIImageOrientation imageOrientation() const { return m_orientation; }
  double scale() const { return m_scale; }
  // The upright size in points: the bitmap's pixels divided by the scale, width and height
  // exchanged for the orientations that turn by a quarter.
  CGSize size() const;

  // Draws the picture upright over `rect` of the current drawing context, combined by `blendMode`
  // with `alpha` (0…1); nothing happens without a context.
  void drawInRect(CGRect rect, CGBlendMode blendMode, double alpha) const;

 private:
  std::shared_ptr<const platform::CGImage> m_bitmap;
  UIImageOrientation m_orientation;
  double m_scale;
};

}  // namespace platform
