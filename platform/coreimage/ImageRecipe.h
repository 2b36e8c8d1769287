#pragma once

#include <cstdint>

#include "platform/foundation/CGGeometry.h"

namespace platform {

// Whole pixels of an image's plane: the pixel (x, y) covers [x, x+1) × [y, y+1), y pointing up.
struct PixelRegion {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;

  int64_t pixelCount() const { return width * height; }
  bool operator==(const PixelRegion&) const = default;
};

// How an image is made: one step (a pixel buffer read, a colour, a move, a composite, a kernel)
// over the steps it reads from. Immutable and shared between the images built on it, so one
// recipe may be rendered from several threads at once.
//
// Pixels between steps are RGBA floats in the working space: linear-light sRGB primaries with
// white D65, alpha premultiplied, values not clamped.
class ImageRecipe {
 public:
  virtual ~ImageRecipe() = default;

  // The part of the plane the image covers; CGRectInfinite for a colour.
  virtual CGRect extent() const = 0;

  // Writes the image over `region` into `out`: region.width × region.height pixels of four
  // floats, row 0 being the region's lowest y. Outside the extent the pixels are transparent
  // (all zero). Answers false when a step could not run (a kernel that failed on the device);
  // `out` then holds nothing of use.
  virtual bool render(const PixelRegion& region, float* out) const = 0;
};

}  // namespace platform
