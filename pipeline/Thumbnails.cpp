#include "pipeline/Thumbnails.h"

#include <algorithm>

#include "common/FileClassification.h"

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

}  // namespace lumetra
