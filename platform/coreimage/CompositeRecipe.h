#pragma once

#include <memory>

#include "platform/coreimage/ImageRecipe.h"

namespace platform {

// One image over another by the foreground's alpha (source over, premultiplied): the
// background shows through where the foreground is transparent or absent.
class CompositeRecipe : public ImageRecipe {
 public:
  CompositeRecipe(std::shared_ptr<const ImageRecipe> foreground, std::shared_ptr<const ImageRecipe> background);

  CGRect extent() const override { return m_extent; }
  bool render(const PixelRegion& region, float* out) const override;

 private:
  const std::shared_ptr<const ImageRecipe> m_foreground;
  const std::shared_ptr<const ImageRecipe> m_background;
  CGRect m_extent;
};

}  // namespace platform
