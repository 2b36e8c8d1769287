#pragma once

#include <memory>

#include "platform/foundation/CGGeometry.h"

namespace platform {

// A path. The layers here only draw rounded rectangles, so a path is one: a rectangle with
// elliptical corners of the given width and height (0 for square corners).
class CGPath {
 public:
  CGPath(CGRect rect, double cornerWidth, double cornerHeight)
      : m_rect(rect), m_cornerWidth(cornerWidth), m_cornerHeight(cornerHeight) {}

  const CGRect& boundingBox() const { return m_rect; }
  double cornerWidth() const { return m_cornerWidth; }
  double cornerHeight() const { return m_cornerHeight; }
  // Whether `point` lies inside the rounded shape.
  bool containsPoint(CGPoint point) const;

 private:
  CGRect m_rect;
  double m_cornerWidth;
  double m_cornerHeight;
};

using CGPathRef = std::shared_ptr<const CGPath>;

// `transform` is not supported beyond none; the platform's callers never pass one.
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, double cornerWidth, double cornerHeight,
                                      const void* transform);

}  // namespace platform
