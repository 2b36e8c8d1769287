// Feeds arbitrary bytes to the one entry point every picture goes through: a source opened on a
// file, its type, count and properties (EXIF included), a small thumbnail and the full image.
// Whatever the bytes claim, the decode limits must hold and every answer must be consistent.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/Check.h"
#include "platform/foundation/NSURL.h"
#include "platform/imageio/CGImageSource.h"

using namespace platform;

namespace {

constexpr int64_t kThumbnailSize = 64;

// Decoders read files by path: the input lives in one anonymous in-memory file, rewritten for
// each run, so the fuzzer touches no disk.
int inputFile() {
  static const int fd = [] {
    const int created = memfd_create("image-source-input", MFD_CLOEXEC);
    LX_CHECK(created >= 0);
    return created;
  }();
  return fd;
}

Value thumbnailOptions() {
  ValueDictionary options;
  options[Value(kCGImageSourceCreateThumbnailFromImageIfAbsent)] = Value::boolean(true);
  options[Value(kCGImageSourceCreateThumbnailWithTransform)] = Value::boolean(true);
  options[Value(kCGImageSourceThumbnailMaxPixelSize)] = Value::integer(kThumbnailSize);
  return Value(std::move(options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = inputFile();
  LX_CHECK(ftruncate(fd, 0) == 0);
  size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd, data + written, size - written, off_t(written));
    LX_CHECK(n > 0);
    written += size_t(n);
  }
  const NSURL url = NSURL::fileURLWithPath("/proc/self/fd/" + std::to_string(fd));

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

  if (const CGImageRef thumbnail = CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions())) {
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
