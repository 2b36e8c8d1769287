#pragma once

#include <ostream>

#include "platform/foundation/CGGeometry.h"

// How GoogleTest shows points, sizes and rectangles in a failure: as numbers, not bytes. Found by
// argument-dependent lookup, so a test only includes this.
namespace platform {

inline void PrintTo(const CGPoint& point, std::ostream* out) {
  *out << "(" << point.x << ", " << point.y << ")";
}

inline void PrintTo(const CGSize& size, std::ostream* out) {
  *out << size.width << " x " << size.height;
}

inline void PrintTo(const CGRect& rect, std::ostream* out) {
  PrintTo(rect.size, out);
  *out << " at ";
  PrintTo(rect.origin, out);
}

}  // namespace platform
