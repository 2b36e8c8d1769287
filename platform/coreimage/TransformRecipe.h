#pragma once

#include <memory>

#include "platform/coreimage/ImageRecipe.h"

namespace platform {

// An image moved by an affine transform. A translation by whole pixels reads the input's pixels
// unchanged (it only shifts the region asked for); any other transform samples the input
// bilinearly at each output pixel's centre, mapped back through the inverse transform.
class TransformRecipe : public ImageRecipe {
 public:
  // `transform` must be invertible.
  TransformRecipe(std::shared_ptr<const ImageRecipe> input, const CGAffineTransform& transform);

  CGRect extent() const override { return m_extent; }
  bool render(const PixelRegion& region, float* out) const override;

  const std::shared_ptr<const ImageRecipe>& input() const { return m_input; }
  const CGAffineTransform& transform() const { return m_transform; }

 private:
  const std::shared_ptr<const ImageRecipe> m_input;
  const CGAffineTransform m_transform;
  CGAffineTransform m_inverse;
  CGRect m_extent;
  bool m_wholePixelTranslation;
};

}  // namespace platform
