/*
 * Builds rounded rectangles and tests points against them, first by the bounding box, edges
 * included, and then by the nearest corner's ellipse.
 */
#include "platform/ui/CGPath.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Check.h"

namespace platform {

bool CGPath::containsPoint(CGPoint p) const {
  const CGRect& r = m_rect;
  if (p.x < r.origin.x || p.y < r.origin.y || p.x > r.origin.x + r.size.width ||
      p.y > r.origin.y + r.size.height)
    return false;
  // Capping the radii at half a side keeps the bounds of the clamps below in order.
  const double rx = std::min(m_cornerWidth, r.size.width / 2);
  const double ry = std::min(m_cornerHeight, r.size.height / 2);
  if (rx <= 0 || ry <= 0)
    return true;
  // Distance into the nearest corner box; outside the corner's ellipse means outside the shape.
  const double cx = std::clamp(p.x, r.origin.x + rx, r.origin.x + r.size.width - rx);
  const double cy = std::clamp(p.y, r.origin.y + ry, r.origin.y + r.size.height - ry);
  const double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
  // With a radius of 10 at the origin, (2, 2) gives 1.28 and is outside, while (4, 4) gives 0.72.
  return dx * dx + dy * dy <= 1.0;
}

CGPathRef CGPathCreateWithRoundedRect(CGRect rect, double cornerWidth, double cornerHeight,
                                      const void* transform) {
  LX_CHECK(transform == nullptr);
  LX_CHECK(cornerWidth >= 0 && cornerHeight >= 0);
  return std::make_shared<const CGPath>(rect, cornerWidth, cornerHeight);
}

}  // namespace platform
