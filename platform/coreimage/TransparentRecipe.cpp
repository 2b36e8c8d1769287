/*
 * Fills whatever region is asked for with zeros, regardless of the extent.
 */
#include "platform/coreimage/TransparentRecipe.h"

#include "platform/coreimage/PixelRegions.h"

namespace platform {

bool TransparentRecipe::render(const PixelRegion& region, float* out) const {
  PixelRegions::clear(region, out);
  return true;
}

}  // namespace platform
