#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/coreimage/ImageRecipe.h"
#include "platform/foundation/CGGeometry.h"

namespace platform {

// Arithmetic on whole-pixel regions shared by the recipes.
namespace PixelRegions {

// Far beyond any image, yet small enough that sums and products of coordinates stay exact.
inline constexpr int64_t kPlaneLimit = int64_t(1) << 40;

// The pixels that `extent` touches; none for an empty rectangle, the whole plane for an
// infinite one.
inline PixelRegion covering(const CGRect& extent) {
  if (CGRectIsEmpty(extent))
    return {};
  const double limit = double(kPlaneLimit);
  const double x0 = std::clamp(std::floor(extent.origin.x), -limit, limit);
  const double y0 = std::clamp(std::floor(extent.origin.y), -limit, limit);
  const double x1 = std::clamp(std::ceil(extent.origin.x + extent.size.width), -limit, limit);
  const double y1 = std::clamp(std::ceil(extent.origin.y + extent.size.height), -limit, limit);
  return {int64_t(x0), int64_t(y0), int64_t(x1 - x0), int64_t(y1 - y0)};
}

// The pixels whose centres lie in `extent` (a pixel x covers [x, x+1), its centre x + 0.5): what a
// kernel computes over that extent. None for an empty rectangle, the whole plane for an infinite one.
inline PixelRegion centredIn(const CGRect& extent) {
  if (CGRectIsEmpty(extent))
    return {};
  const double limit = double(kPlaneLimit);
  const double x0 = std::clamp(std::ceil(extent.origin.x - 0.5), -limit, limit);
  const double y0 = std::clamp(std::ceil(extent.origin.y - 0.5), -limit, limit);
  const double x1 = std::clamp(std::ceil(extent.origin.x + extent.size.width - 0.5), -limit, limit);
  const double y1 = std::clamp(std::ceil(extent.origin.y + extent.size.height - 0.5), -limit, limit);
  if (x1 <= x0 || y1 <= y0)
    return {};
  return {int64_t(x0), int64_t(y0), int64_t(x1 - x0), int64_t(y1 - y0)};
}

// Empty (zero width and height) when they do not overlap.
inline PixelRegion intersection(const PixelRegion& a, const PixelRegion& b) {
  const int64_t x0 = std::max(a.x, b.x);
  const int64_t y0 = std::max(a.y, b.y);
  const int64_t x1 = std::min(a.x + a.width, b.x + b.width);
  const int64_t y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0)
    return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

inline bool isEmpty(const PixelRegion& region) { return region.width <= 0 || region.height <= 0; }

// The first float of pixel (x, y) of a buffer holding `region`, rows from its lowest y.
inline float* pixelAt(float* pixels, const PixelRegion& region, int64_t x, int64_t y) {
  return pixels + size_t((y - region.y) * region.width + (x - region.x)) * 4;
}

inline void clear(const PixelRegion& region, float* pixels) {
  std::fill(pixels, pixels + size_t(region.pixelCount()) * 4, 0.0f);
}

}  // namespace PixelRegions
}  // namespace platform
