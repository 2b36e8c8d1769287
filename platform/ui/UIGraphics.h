#pragma once

#include <memory>

#include "platform/foundation/CGGeometry.h"
#include "platform/ui/CGContext.h"

namespace platform {

class UIImage;

// Bitmap drawing contexts. Each thread has its own stack of them; drawing calls go to the top one.

// Pushes a new bitmap context of `size` points at `scale` pixels to the point (0 or less: the
// main screen's scale), transparent unless `opaque`. Its pixel size is rounded up to whole pixels.
// When the size is empty or too large, one line is logged and an empty entry is pushed, so that
// the matching UIGraphicsEndImageContext still pops the right one; drawing then does nothing.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale);
// Not opaque, at scale 1.
void UIGraphicsBeginImageContext(CGSize size);
// The current context of this thread, or nullptr.
CGContextRef UIGraphicsGetCurrentContext();
// What the current image context holds, as an image of its scale; nullptr without one.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
// Pops the current image context; nothing happens when there is none.
void UIGraphicsEndImageContext();

// Fills `rect` of the current context with its fill colour.
void UIRectFill(CGRect rect);

}  // namespace platform
