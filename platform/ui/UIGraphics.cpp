/*
 * Keeps a stack of bitmap contexts for each thread and directs drawing to its top entry. Begin
 * pushes one entry even when no bitmap could be made, and end pops one, so nested pairs stay
 * matched. The image has to be taken before the end call, which drops the stack's reference to the
 * context.
 */
#include "platform/ui/UIGraphics.h"

#include <cmath>
#include <vector>

#include "platform/foundation/CGGeometryStrings.h"
#include "platform/foundation/NSLog.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"

namespace platform {

namespace {

std::vector<CGContextRef>& imageContexts() {
  thread_local std::vector<CGContextRef> contexts;
  return contexts;
}

// Pixels for a side of `points` points; a product that is whole but for rounding error stays whole.
double pixelsFor(double points, double scale) {
  // In doubles 0.07 * 100 is slightly above 7, and a bare ceil would give 8; the subtraction keeps
  // it at 7. A real fraction such as 10.5 still becomes 11.
  return std::ceil(points * scale - 1e-9);
}

}  // namespace

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale) {
  // Negated so that a NaN scale also falls back to the main screen's.
  if (!(scale > 0))
    scale = UIScreen::mainScreen()->scale();
  const double width = pixelsFor(size.width, scale);
  const double height = pixelsFor(size.height, scale);
  CGContextRef context;
  // The bounds come first: a size beyond any bitmap must not reach the conversion to integers.
  if (width >= 1 && height >= 1 && width <= 1e9 && height <= 1e9)
    context = CGContext::createBitmap(static_cast<size_t>(width), static_cast<size_t>(height),
                                      scale, opaque);
  if (!context)
    NSLog("no image context of %@ points at scale %g: the size is empty or too large",
          NSStringFromCGSize(size), scale);
  imageContexts().push_back(std::move(context));
}

void UIGraphicsBeginImageContext(CGSize size) {
  UIGraphicsBeginImageContextWithOptions(size, false, 1.0);
}

CGContextRef UIGraphicsGetCurrentContext() {
  const auto& contexts = imageContexts();
  return contexts.empty() ? nullptr : contexts.back();
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  const CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context)
    return nullptr;
  // Passing the scale on keeps the size in points: 200 pixels at scale 2 report as 100 points.
  return std::make_shared<UIImage>(context->makeImage(), UIImageOrientation::Up, context->scale());
}

void UIGraphicsEndImageContext() {
  auto& contexts = imageContexts();
  if (!contexts.empty())
    contexts.pop_back();
}

void UIRectFill(CGRect rect) {
  if (const CGContextRef context = UIGraphicsGetCurrentContext())
    context->fillRect(rect);
}

}  // namespace platform
