#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

// Points and sizes in points on screen, or in pixels for images, as double precision.
struct CGPoint {
  double x = 0;
  double y = 0;
  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  double width = 0;
  double height = 0;
  bool operator==(const CGSize&) const = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;
  bool operator==(const CGRect&) const = default;
};

inline CGRect CGRectMake(double x, double y, double width, double height) {
  return CGRect{{x, y}, {width, height}};
}

// The rectangle that covers the whole plane, as images of a single colour have; and the null
// rectangle, which an intersection of disjoint rectangles answers.
inline constexpr CGRect CGRectInfinite{
    {-std::numeric_limits<double>::max() / 2, -std::numeric_limits<double>::max() / 2},
    {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()}};
inline constexpr CGRect CGRectNull{{std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::infinity()},
                                   {0, 0}};

inline bool CGRectIsInfinite(const CGRect& rect) { return rect == CGRectInfinite; }
inline bool CGRectIsNull(const CGRect& rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }
inline bool CGRectIsEmpty(const CGRect& rect) {
  return CGRectIsNull(rect) || rect.size.width <= 0 || rect.size.height <= 0;
}

// The overlap of two rectangles (of positive size), or CGRectNull when they do not overlap.
inline CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
  if (CGRectIsEmpty(a) || CGRectIsEmpty(b))
    return CGRectNull;
  const double x0 = std::max(a.origin.x, b.origin.x);
  const double y0 = std::max(a.origin.y, b.origin.y);
  const double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  if (x1 <= x0 || y1 <= y0)
    return CGRectNull;
  return CGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

// The smallest rectangle holding both; a null or empty rectangle adds nothing.
inline CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
  if (CGRectIsEmpty(a))
    return b;
  if (CGRectIsEmpty(b))
    return a;
  if (CGRectIsInfinite(a) || CGRectIsInfinite(b))
    return CGRectInfinite;
  const double x0 = std::min(a.origin.x, b.origin.x);
  const double y0 = std::min(a.origin.y, b.origin.y);
  const double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return CGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct CGAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity{};

inline CGAffineTransform CGAffineTransformMakeTranslation(double tx, double ty) {
  return CGAffineTransform{1, 0, 0, 1, tx, ty};
}

// `first`, then `second`.
inline CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& first,
                                                 const CGAffineTransform& second) {
  return {first.a * second.a + first.b * second.c,
          first.a * second.b + first.b * second.d,
          first.c * second.a + first.d * second.c,
          first.c * second.b + first.d * second.d,
          first.tx * second.a + first.ty * second.c + second.tx,
          first.tx * second.b + first.ty * second.d + second.ty};
}

// The transform that undoes `t`; `t` itself when it has no inverse (a zero determinant).
inline CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t) {
  const double determinant = t.a * t.d - t.b * t.c;
  if (determinant == 0)
    return t;
  return {t.d / determinant,  -t.b / determinant, -t.c / determinant, t.a / determinant,
          (t.c * t.ty - t.d * t.tx) / determinant, (t.b * t.tx - t.a * t.ty) / determinant};
}

inline CGPoint CGPointApplyAffineTransform(CGPoint point, const CGAffineTransform& t) {
  return CGPoint{t.a * point.x + t.c * point.y + t.tx, t.b * point.x + t.d * point.y + t.ty};
}

// The smallest rectangle holding the transformed corners; null and infinite rectangles stay so.
inline CGRect CGRectApplyAffineTransform(const CGRect& rect, const CGAffineTransform& t) {
  if (CGRectIsNull(rect) || CGRectIsInfinite(rect))
    return rect;
  const CGPoint corners[] = {
      CGPointApplyAffineTransform(rect.origin, t),
      CGPointApplyAffineTransform({rect.origin.x + rect.size.width, rect.origin.y}, t),
      CGPointApplyAffineTransform({rect.origin.x, rect.origin.y + rect.size.height}, t),
      CGPointApplyAffineTransform({rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}, t)};
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const CGPoint& corner : corners) {
    x0 = std::min(x0, corner.x);
    x1 = std::max(x1, corner.x);
    y0 = std::min(y0, corner.y);
    y1 = std::max(y1, corner.y);
  }
  return CGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

}  // namespace platform
