#include "pipeline/Thumbnails.h"

#include <algorithm>
#include <cmath>

#include "common/FileClassification.h"
#include "platform/ui/CGContext.h"

namespace lumetra {
namespace {

using platform::Value;
using platform::ValueDictionary;

platform::CGImageRef makeThumbnail(const platform::CGImageSourceRef& source, int64_t maxPixelSize,
                                   bool fromImageAlways) {
  ValueDictionary options;
  if (fromImageAlways)
    options[Value(platform::kCGImageSourceCreateThumbnailFromImageAlways)] = Value::boolean(true);
  else
    options[Value(platform::kCGImageSourceCreateThumbnailFromImageIfAbsent)] = Value::boolean(true);
  options[Value(platform::kCGImageSourceCreateThumbnailWithTransform)] = Value::boolean(true);
  if (maxPixelSize != 0)
    options[Value(platform::kCGImageSourceThumbnailMaxPixelSize)] = Value::integer(maxPixelSize);
  return platform::CGImageSourceCreateThumbnailAtIndex(source, 0, Value(std::move(options)));
}

// The maximum that makes the shorter side at least max(w, h, maxPixelSize): the longer side
// scaled by the aspect ratio, rounded up, plus a margin of 4 against rounding in the scaler.
// Whole-number arithmetic keeps an exact quotient (1200 for 900 at 4:3) from rounding up.
int64_t fillingMaxPixelSize(int64_t w, int64_t h, int64_t maxPixelSize) {
  const int64_t e = std::max({w, h, maxPixelSize});
  const int64_t longer = std::max(w, h);
  const int64_t shorter = std::min(w, h);
  return (e * longer + shorter - 1) / shorter + 4;
}

}  // namespace

std::shared_ptr<NSCGImage> thumbnailImageForURL(const std::optional<platform::NSURL>& url,
                                                int64_t maxPixelSize, bool fill) {
  // GoPro RAW files are for the editor's own reader; they get no preview.
  if (!url || urlMustUseExtendedRAW(url))
    return nullptr;
  ValueDictionary options;
  options[Value(platform::kCGImageSourceShouldCache)] = Value::boolean(false);
  const platform::CGImageSourceRef source =
      platform::CGImageSourceCreateWithURL(*url, Value(std::move(options)));
  if (!source)
    return nullptr;
  return thumbnailImageForImageSource(source, maxPixelSize, fill);
}

std::shared_ptr<NSCGImage> thumbnailImageForImageSource(const platform::CGImageSourceRef& source,
                                                        int64_t maxPixelSize, bool fill) {
  if (!source)
    return nullptr;
  platform::CGImageRef thumbnail = makeThumbnail(source, maxPixelSize, false);
  int64_t w = int64_t(platform::CGImageGetWidth(thumbnail));
  int64_t h = int64_t(platform::CGImageGetHeight(thumbnail));

  if (thumbnail && fill) {
    maxPixelSize = fillingMaxPixelSize(w, h, maxPixelSize);
    thumbnail = makeThumbnail(source, maxPixelSize, false);
    w = int64_t(platform::CGImageGetWidth(thumbnail));
    h = int64_t(platform::CGImageGetHeight(thumbnail));
  }

  // An embedded thumbnail smaller than asked for: make one from the full image instead.
  if (thumbnail && (w < h ? h : w) < maxPixelSize)
    thumbnail = makeThumbnail(source, maxPixelSize, true);

  return NSCGImage::imageWithCGImage(std::move(thumbnail));
}

std::shared_ptr<NSCGImage> thumbnailImageForCGImage(const platform::CGImageRef& image, int64_t maxPixelSize) {
  if (!image)
    return nullptr;
  const auto width = static_cast<double>(image->width());
  const auto height = static_cast<double>(image->height());
  const double longer = std::max(width, height);
  if (maxPixelSize == 0 || longer <= static_cast<double>(maxPixelSize))
    return NSCGImage::imageWithCGImage(image);
  const double shrink = static_cast<double>(maxPixelSize) / longer;
  const auto side = [&](double length) { return std::max<size_t>(1, static_cast<size_t>(std::lround(length * shrink))); };
  const auto context = platform::CGContext::createBitmap(side(width), side(height), 1.0, !image->hasAlpha());
  if (!context)
    return NSCGImage::imageWithCGImage(nullptr);
  // Averaging the area each pixel covers, as a decoder's own shrinking does.
  context->setInterpolationQuality(platform::kCGInterpolationHigh);
  context->drawImage(platform::CGRectMake(0, 0, static_cast<double>(context->width()),
                                          static_cast<double>(context->height())),
                     *image, platform::kCGBlendModeNormal, 1.0);
  return NSCGImage::imageWithCGImage(context->makeImage());
}

}  // namespace lumetra
