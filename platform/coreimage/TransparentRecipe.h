#pragma once

#include "platform/coreimage/ImageRecipe.h"

namespace platform {

// Transparent pixels over an extent: an image known by its size before any pixel is read.
class TransparentRecipe : public ImageRecipe {
 public:
  explicit TransparentRecipe(CGRect extent) : m_extent(extent) {}

  CGRect extent() const override { return m_extent; }
  bool render(const PixelRegion& region, float* out) const override;

 private:
  const CGRect m_extent;
};

}  // namespace platform
