// Feeds arbitrary bytes to the one entry point every picture goes through: a source opened on a
// file, its type, count and properties (EXIF included), a small thumbnail and the full image.
// Whatever the bytes claim, the decode limits must hold and every answer must be consistent.
// Built once for every format and once per format (IMAGE_SOURCE_FORMAT names it), so that each
// decoder gets the fuzzer's whole time and the slower ones do not hold up the others.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Check.h"
#include "platform/foundation/NSURL.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/testing/FuzzInputFile.h"

using namespace platform;

namespace {

constexpr int64_t kThumbnailSize = 64;

#ifdef IMAGE_SOURCE_FORMAT
bool startsWith(const uint8_t* data, size_t size, size_t offset, std::string_view magic) {
  return size >= offset + magic.size() &&
         std::string_view(reinterpret_cast<const char*>(data) + offset, magic.size()) == magic;
}

// Whether the bytes open as the one format this program is for, by the signatures that choose
// its decoder; anything else is left out of the corpus.
bool ofFormat(const uint8_t* data, size_t size) {
  const std::string_view format = IMAGE_SOURCE_FORMAT;
  if (format == "jpeg")
    return startsWith(data, size, 0, "\xFF\xD8\xFF");
  if (format == "png")
    return startsWith(data, size, 0, "\x89PNG\r\n\x1A\n");
  if (format == "gif")
    return startsWith(data, size, 0, "GIF8");
  if (format == "webp")
    return startsWith(data, size, 0, "RIFF") && startsWith(data, size, 8, "WEBP");
  if (format == "heif")
    return startsWith(data, size, 4, "ftyp");
  // TIFF, and the camera RAW formats built on it.
  LX_CHECK(format == "tiff");
  return startsWith(data, size, 0, std::string_view("II*\0", 4)) ||
         startsWith(data, size, 0, std::string_view("MM\0*", 4));
}
#endif

Value thumbnailOptions() {
  ValueDictionary options;
  options[Value(kCGImageSourceCreateThumbnailFromImageIfAbsent)] = Value::boolean(true);
  options[Value(kCGImageSourceCreateThumbnailWithTransform)] = Value::boolean(true);
  options[Value(kCGImageSourceThumbnailMaxPixelSize)] = Value::integer(kThumbnailSize);
  return Value(std::move(options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef IMAGE_SOURCE_FORMAT
  if (!ofFormat(data, size))
    return -1;
#endif
  // Decoders read files by path.
  auto& input = platform::testing::FuzzInputFile::shared("image-source-input");
  input.rewrite(data, size);
  const NSURL url = NSURL::fileURLWithPath(input.path());

  const CGImageSourceRef source = CGImageSourceCreateWithURL(url);
  LX_CHECK(source);
  const bool typed = CGImageSourceGetType(source).has_value();
  const size_t count = CGImageSourceGetCount(source);
  LX_CHECK(typed || count == 0);
  // A header without a whole frame reads (its size is known) yet counts no image.
  const Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
  LX_CHECK(count == 0 || !properties.isNull());
  LX_CHECK(typed || properties.isNull());
  const bool tooLarge = CGImageSourceIsTooLargeToDecodeAtIndex(source, 0);

  if (const CGImageRef thumbnail =
          CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions())) {
    LX_CHECK(CGImageGetWidth(thumbnail) <= kThumbnailSize);
    LX_CHECK(CGImageGetHeight(thumbnail) <= kThumbnailSize);
    LX_CHECK(thumbnail->data().size() == thumbnail->height() * thumbnail->bytesPerRow());
  }

  if (const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0)) {
    LX_CHECK(!properties.isNull());
    const size_t bytes = image->data().size();
    LX_CHECK(bytes == 0 || bytes == image->height() * image->bytesPerRow());
    LX_CHECK(!tooLarge || bytes == 0);
  }
  return 0;
}
