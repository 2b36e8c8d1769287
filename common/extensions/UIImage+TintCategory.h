#pragma once

#include <memory>

#include "platform/foundation/CGGeometry.h"
#include "platform/ui/CGContext.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImage.h"

// Solid and tinted pictures. They draw in a bitmap context of the calling thread: main queue.
namespace lumetra::TintCategory {

// A picture of `size` pixels (scale 1) filled with `color`; nullptr for an empty or too large size.
std::shared_ptr<platform::UIImage> imageFromColor(const platform::UIColor& color,
                                                  platform::CGSize size);
// One pixel of `color`.
std::shared_ptr<platform::UIImage> imageFromColor(const platform::UIColor& color);

// `image`'s shape in `color`: a picture of the same size in points, at the main screen's scale,
// where `color` is laid down and `image` drawn over it with `blendMode`. Everything outside the
// image's opaque pixels is then cleared (unless `blendMode` already does so, being destination-in),
// so transparent parts stay transparent. `highQuality` smooths edges and resampling.
std::shared_ptr<platform::UIImage> tintedImageWithColor(const platform::UIImage& image,
                                                        const platform::UIColor& color,
                                                        platform::CGBlendMode blendMode,
                                                        bool highQuality);
// The image's shape filled flat with `color`, in high quality.
std::shared_ptr<platform::UIImage> tintedImageWithColor(const platform::UIImage& image,
                                                        const platform::UIColor& color);

}  // namespace lumetra::TintCategory
