#include "platform/coreimage/CIImage.h"

#include <algorithm>
#include <utility>

#include "platform/base/Check.h"

namespace platform {

namespace {

// Transparent pixels over an extent.
class ClearRecipe : public ImageRecipe {
 public:
  explicit ClearRecipe(CGRect extent) : m_extent(extent) {}
  CGRect extent() const override { return m_extent; }
  bool render(const PixelRegion& region, float* out) const override {
    std::fill_n(out, region.pixelCount() * 4, 0.0f);
    return true;
  }

 private:
  CGRect m_extent;
};

}  // namespace

CIImage::CIImage(CGRect extent, Value properties)
    : m_recipe(std::make_shared<ClearRecipe>(extent)), m_properties(std::move(properties)) {}

CIImage::CIImage(std::shared_ptr<const ImageRecipe> recipe, Value properties)
    : m_recipe(std::move(recipe)), m_properties(std::move(properties)) {
  LX_CHECK(m_recipe != nullptr);
}

CIImageRef CIImage::imageWithRecipe(std::shared_ptr<const ImageRecipe> recipe) {
  return std::make_shared<CIImage>(std::move(recipe), Value(ValueDictionary{}));
}

}  // namespace platform
