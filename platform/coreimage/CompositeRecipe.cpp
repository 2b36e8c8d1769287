/*
 * Lays a foreground image over a background one. The background is rendered straight into the
 * output, then the foreground goes into a temporary buffer and is blended onto it in place. A
 * failure in either render is passed on, and the output may by then be partly written.
 */
#include "platform/coreimage/CompositeRecipe.h"

#include <vector>

#include "platform/base/Check.h"
#include "platform/coreimage/PixelRegions.h"

namespace platform {

CompositeRecipe::CompositeRecipe(std::shared_ptr<const ImageRecipe> foreground,
                                 std::shared_ptr<const ImageRecipe> background)
    : m_foreground(std::move(foreground)),
      m_background(std::move(background)) {
  LX_CHECK(m_foreground != nullptr && m_background != nullptr);
  m_extent = CGRectUnion(m_foreground->extent(), m_background->extent());
}

bool CompositeRecipe::render(const PixelRegion& region, float* out) const {
  if (!m_background->render(region, out))
    return false;
  // Only where the foreground has pixels does it change anything.
  const PixelRegion covered =
      PixelRegions::intersection(region, PixelRegions::covering(m_foreground->extent()));
  if (PixelRegions::isEmpty(covered))
    return true;
  // Holds the covered part alone, packed without gaps, so source runs straight on while pixel is
  // found afresh for each row of the wider region.
  std::vector<float> foreground(size_t(covered.pixelCount()) * 4);
  if (!m_foreground->render(covered, foreground.data()))
    return false;
  const float* source = foreground.data();
  for (int64_t y = covered.y; y < covered.y + covered.height; ++y) {
    float* pixel = PixelRegions::pixelAt(out, region, covered.x, y);
    for (int64_t x = 0; x < covered.width; ++x, pixel += 4, source += 4) {
      // Colours are premultiplied, so the foreground is added unscaled. Half-transparent red (0.5,
      // 0, 0, 0.5) over opaque blue (0, 0, 1, 1) gives (0.5, 0, 0.5, 1).
      const float remaining = 1 - source[3];
      for (int channel = 0; channel < 4; ++channel)
        pixel[channel] = source[channel] + pixel[channel] * remaining;
    }
  }
  return true;
}

}  // namespace platform
