/*
 * Builds images by wrapping recipes: an operation leaves its image as it is and returns a new one,
 * whose recipe is shared with the old image or refers to it. Properties travel with the image an
 * operation is called on.
 */
#include "platform/coreimage/CIImage.h"

#include <cmath>

#include "platform/base/Check.h"
#include "platform/coreimage/ColorRecipe.h"
#include "platform/coreimage/CompositeRecipe.h"
#include "platform/coreimage/PixelBufferRecipe.h"
#include "platform/coreimage/TransformRecipe.h"
#include "platform/coreimage/TransparentRecipe.h"

namespace platform {
namespace {

// Scaling by (2, 0) has the determinant 2 * 0 - 0 * 0 = 0 and is refused. NaN would pass the
// comparison with 0, so isfinite has to catch it.
bool isInvertible(const CGAffineTransform& t) {
  const double determinant = t.a * t.d - t.b * t.c;
  return determinant != 0 && std::isfinite(determinant) && std::isfinite(t.tx) && std::isfinite(t.ty);
}

}  // namespace

CIImage::CIImage(CGRect extent, Value properties)
    : m_recipe(std::make_shared<TransparentRecipe>(extent)), m_properties(std::move(properties)) {}

CIImage::CIImage(std::shared_ptr<const ImageRecipe> recipe, Value properties)
    : m_recipe(std::move(recipe)), m_properties(std::move(properties)) {
  // The other methods use m_recipe without testing it.
  LX_CHECK(m_recipe != nullptr);
}

CIImageRef CIImage::imageWithCVPixelBuffer(const CVPixelBufferRef& pixelBuffer) {
  if (!pixelBuffer)
    return nullptr;
  return imageWithRecipe(std::make_shared<PixelBufferRecipe>(pixelBuffer));
}

CIImageRef CIImage::imageWithColor(const CIColor& color) {
  return imageWithRecipe(std::make_shared<ColorRecipe>(color));
}

CIImageRef CIImage::imageWithRecipe(std::shared_ptr<const ImageRecipe> recipe) {
  if (!recipe)
    return nullptr;
  // An empty dictionary rather than a null value, because properties() promises a dictionary.
  return std::make_shared<CIImage>(std::move(recipe), Value(ValueDictionary{}));
}

CIImageRef CIImage::imageByApplyingTransform(const CGAffineTransform& transform) const {
  if (transform == CGAffineTransformIdentity)
    return std::make_shared<CIImage>(m_recipe, m_properties);
  if (!isInvertible(transform)) {
    // Flattened to a line or a point: nothing of the image is left to see.
    return std::make_shared<CIImage>(CGRectApplyAffineTransform(extent(), transform), m_properties);
  }
  // Transforms in a row become one, so the pixels are resampled once at most.
  if (const auto* moved = dynamic_cast<const TransformRecipe*>(m_recipe.get())) {
    // The earlier transform goes first, and the order matters: moving by 10 and then scaling by 2
    // takes x = 0 to 20, the reverse takes it to 10.
    const CGAffineTransform combined = CGAffineTransformConcat(moved->transform(), transform);
    // A move by 10 and then by -10 gets the input's own recipe back, with no transform left to
    // render.
    if (combined == CGAffineTransformIdentity)
      return std::make_shared<CIImage>(moved->input(), m_properties);
    // Two invertible transforms can combine into one that fails the test when the numbers
    // underflow or overflow: scaling by 1e-100 twice gives a determinant of 0. The transforms then
    // stay nested.
    if (isInvertible(combined))
      return std::make_shared<CIImage>(std::make_shared<TransformRecipe>(moved->input(), combined), m_properties);
  }
  return std::make_shared<CIImage>(std::make_shared<TransformRecipe>(m_recipe, transform), m_properties);
}

CIImageRef CIImage::imageByCompositingOverImage(const CIImageRef& background) const {
  if (!background)
    return std::make_shared<CIImage>(m_recipe, m_properties);
  return std::make_shared<CIImage>(std::make_shared<CompositeRecipe>(m_recipe, background->recipe()),
                                   m_properties);
}

}  // namespace platform
