#pragma once

#include <array>

#include "platform/coreimage/CIColor.h"
#include "platform/coreimage/ImageRecipe.h"

namespace platform {

// One colour over the whole plane.
class ColorRecipe : public ImageRecipe {
 public:
  // `color` is sRGB; its components may leave 0…1, its alpha is clamped to 0…1.
  explicit ColorRecipe(const CIColor& color);

  CGRect extent() const override { return CGRectInfinite; }
  bool render(const PixelRegion& region, float* out) const override;

 private:
  std::array<float, 4> m_pixel;  // in the working space, premultiplied
};

}  // namespace platform
