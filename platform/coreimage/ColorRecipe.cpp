/*
 * Converts the colour to one working-space pixel at construction, so that render only has to copy
 * four floats per pixel.
 */
#include "platform/coreimage/ColorRecipe.h"

#include <algorithm>

#include "platform/coreimage/WorkingSpaceConverter.h"

namespace platform {

ColorRecipe::ColorRecipe(const CIColor& color) {
  const float alpha = float(std::clamp(color.alpha(), 0.0, 1.0));
  // Uses the clamped alpha: red 1 at alpha 0.5 is stored as 0.5, 0, 0, 0.5 before conversion.
  m_pixel = {float(color.red()) * alpha, float(color.green()) * alpha, float(color.blue()) * alpha, alpha};
  WorkingSpaceConverter::forColorSpace(CGColorSpace::sRGB())->toWorking(m_pixel.data(), 1);
}

bool ColorRecipe::render(const PixelRegion& region, float* out) const {
  const size_t count = size_t(region.pixelCount());
  for (size_t i = 0; i < count; ++i, out += 4)
    std::copy(m_pixel.begin(), m_pixel.end(), out);
  return true;
}

}  // namespace platform
