/*
 * Draws solid and tinted pictures by beginning a bitmap context, filling and drawing into it, and
 * taking its contents as an image. The shorter overloads forward to the fuller ones with fixed
 * arguments. Each context begun here is ended before returning, after the image is taken from it.
 */
#include "common/extensions/UIImage+TintCategory.h"

#include "platform/ui/UIGraphics.h"

namespace lumetra::TintCategory {

using namespace platform;

std::shared_ptr<UIImage> imageFromColor(const UIColor& color, CGSize size) {
  const CGRect rect = CGRectMake(0, 0, size.width, size.height);
  UIGraphicsBeginImageContext(size);
  color.setFill();
  UIRectFill(rect);
  std::shared_ptr<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

std::shared_ptr<UIImage> imageFromColor(const UIColor& color) {
  return imageFromColor(color, CGSize{1, 1});
}

std::shared_ptr<UIImage> tintedImageWithColor(const UIImage& image,
                                              const UIColor& color,
                                              CGBlendMode blendMode,
                                              bool highQuality) {
  const CGSize size = image.size();
  // The context is not opaque, so it has an alpha channel to carry the image's transparent parts.
  UIGraphicsBeginImageContextWithOptions(size, false, 0);
  if (highQuality) {
    const CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextSetShouldAntialias(context, true);
    CGContextSetAllowsAntialiasing(context, true);
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
  }
  const CGRect bounds = CGRectMake(0, 0, size.width, size.height);
  color.setFill();
  UIRectFill(bounds);
  image.drawInRect(bounds, blendMode, 1.0);
  // Destination-in multiplies what is already drawn by the image's alpha: where that is 0.5, half
  // the fill stays. A second pass after a destination-in blend would leave only 0.25.
  if (blendMode != kCGBlendModeDestinationIn)
    image.drawInRect(bounds, kCGBlendModeDestinationIn, 1.0);
  std::shared_ptr<UIImage> tinted = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return tinted;
}

std::shared_ptr<UIImage> tintedImageWithColor(const UIImage& image, const UIColor& color) {
  return tintedImageWithColor(image, color, kCGBlendModeDestinationIn, true);
}

}  // namespace lumetra::TintCategory
