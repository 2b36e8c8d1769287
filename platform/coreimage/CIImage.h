#pragma once

#include <memory>

#include "platform/coreimage/CIColor.h"
#include "platform/coreimage/CVPixelBuffer.h"
#include "platform/coreimage/ImageRecipe.h"
#include "platform/foundation/CGGeometry.h"
#include "platform/foundation/Value.h"

namespace platform {

class CIImage;
using CIImageRef = std::shared_ptr<const CIImage>;

// An image as image processing sees it: a recipe over the rectangle it covers, in pixels, with
// y pointing up, and the properties (metadata) of the file it came from. Nothing is computed
// until a context renders it. Immutable; shared by reference.
class CIImage : public std::enable_shared_from_this<CIImage> {
 public:
  // An image known by its extent and properties only, whose pixels are transparent.
  explicit CIImage(CGRect extent, Value properties = Value(ValueDictionary{}));
  CIImage(std::shared_ptr<const ImageRecipe> recipe, Value properties);

  // The buffer's pixels, in the colour space attached to it, its bottom row at y = 0. The
  // pixels are read when the image is rendered, not now. nullptr for no buffer.
  static CIImageRef imageWithCVPixelBuffer(const CVPixelBufferRef& pixelBuffer);
  // `color` everywhere: the extent is infinite.
  static CIImageRef imageWithColor(const CIColor& color);
  // An image whose pixels `recipe` makes.
  static CIImageRef imageWithRecipe(std::shared_ptr<const ImageRecipe> recipe);

  // This image moved (and, for transforms other than translations, resampled bilinearly).
  CIImageRef imageByApplyingTransform(const CGAffineTransform& transform) const;
  // This image over `background`, by its alpha; the extent covers both.
  CIImageRef imageByCompositingOverImage(const CIImageRef& background) const;

  CGRect extent() const { return m_recipe->extent(); }
  // A dictionary, as an image source gives the properties of an image.
  const Value& properties() const { return m_properties; }
  const std::shared_ptr<const ImageRecipe>& recipe() const { return m_recipe; }

 private:
  std::shared_ptr<const ImageRecipe> m_recipe;
  Value m_properties;
};

}  // namespace platform
