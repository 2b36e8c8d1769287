#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pipeline/NSCGImage.h"
#include "platform/foundation/NSURL.h"
#include "platform/imageio/CGImageSource.h"

// Small upright previews of image files. Plain functions without state: any thread may call them.
//
// Three outcomes: nothing (no URL, a GoPro RAW file, a file that cannot be opened), a wrapper
// without a bitmap (the file opened but no thumbnail could be made), a wrapper with one.
namespace lumetra {

// A thumbnail whose longer side is at most `maxPixelSize` (0: no limit). With `fill`, the shorter
// side instead comes to at least `maxPixelSize`, so the picture can fill a square of that size.
std::shared_ptr<NSCGImage> thumbnailImageForURL(const std::optional<platform::NSURL>& url,
                                                int64_t maxPixelSize, bool fill);

// The same for an open image source, from its first image.
std::shared_ptr<NSCGImage> thumbnailImageForImageSource(const platform::CGImageSourceRef& source,
                                                        int64_t maxPixelSize, bool fill);

// A thumbnail of a bitmap already in memory, as stored (not turned), its longer side at most
// `maxPixelSize` (0: no limit): the picture is not decoded again to preview it.
std::shared_ptr<NSCGImage> thumbnailImageForCGImage(const platform::CGImageRef& image, int64_t maxPixelSize);

}  // namespace lumetra
