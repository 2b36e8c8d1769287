/*
 * Answers a picture file's type, count, properties, full image and thumbnails through a codec
 * decoder picked from the file's first bytes. Creating a source reads only that head; info() then
 * reads the header on first demand, and whatever depends on the header gives null, zero or false
 * when it is unavailable. The count, properties and full image are kept in the source under
 * m_mutex, while the header has its own once flag. A full image puts off decoding until its pixels
 * are asked for, whereas a thumbnail is decoded during the call and not kept.
 */
#include "platform/imageio/CGImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/imageio/codecs/BitmapBuilder.h"
#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/ImageDecoderFactory.h"
#include "platform/imageio/codecs/Orientation.h"

namespace platform {
namespace {

// Numbers serve as flags too: 0 is false, anything else true. An absent key, or options that are
// no dictionary, reads as null and gives the fallback.
bool boolOption(const Value& options, std::string_view key, bool fallback) {
  const Value& value = options[Value(key)];
  if (value.type() == Value::Type::Boolean)
    return value.boolValue();
  if (const std::optional<double> number = value.numberIfPresent())
    return *number != 0;
  return fallback;
}

// 0 when absent, not a number or not positive: no limit.
uint32_t maxPixelSizeOption(const Value& options) {
  const std::optional<double> number =
      options[Value(kCGImageSourceThumbnailMaxPixelSize)].numberIfPresent();
  // The negated comparison also catches NaN, which would pass a plain `< 1` test.
  if (!number || !(*number >= 1))
    return 0;
  // Clamping comes first because converting an out-of-range double, infinity included, to uint32_t
  // is undefined. Fractions round up: 100.2 gives 101.
  return *number >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(std::ceil(*number));
}

// The first bytes of a readable regular file; nothing for anything else. Opening does not
// block, so a FIFO offered as a picture cannot hang the caller.
std::optional<Bytes> readHead(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  // Testing the open descriptor instead of the path ties the answer to the very file that pread
  // reads.
  if (!file.isValid() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  Bytes bytes(codecs::ImageDecoderFactory::kHeadSize);
  ssize_t n;
  do {
    n = ::pread(file.get(), bytes.data(), bytes.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0)
    return std::nullopt;
  // A file shorter than the head size gives what it has. An empty one gives an empty head, not a
  // failure, so a source is still made for it.
  bytes.resize(size_t(n));
  return bytes;
}

using Decode = bool (codecs::ImageDecoder::*)(uint32_t, codecs::RowSink&) const;

// The size limit goes to both the decoder and the builder. When decoding fails, whatever the
// builder had gathered is dropped.
CGImageRef decodeBitmap(const codecs::ImageDecoder& decoder, Decode decode, uint32_t maxPixelSize) {
  codecs::BitmapBuilder builder(maxPixelSize);
  if (!(decoder.*decode)(maxPixelSize, builder))
    return nullptr;
  return builder.makeImage();
}

// What is wrong with the missing library, as the string tables word it.
const char* problemFormat(codecs::DecoderUnavailability::Cause cause) {
  switch (cause) {
    case codecs::DecoderUnavailability::Cause::NotInstalled:
      return "%@ is not installed";
    case codecs::DecoderUnavailability::Cause::TooOld:
      return "%@ is too old";
    case codecs::DecoderUnavailability::Cause::CannotBeLoaded:
      return "%@ cannot be loaded";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a cause is added.
  return "%@ cannot be loaded";
}

}  // namespace

// Without a decoder the result stays empty, so callers that find info may use m_decoder unchecked.
// An empty answer from readInfo is kept as well and not tried again.
const std::optional<codecs::ImageInfo>& CGImageSource::info() const {
  std::call_once(m_infoOnce, [this] {
    if (m_decoder)
      m_info = m_decoder->readInfo();
  });
  return m_info;
}

bool CGImageSource::previewAllowed() const {
  if (!info() || info()->tooLargeToDecode)
    return false;
  // A decoder that can decode at reduced size is spared the pixel limit below.
  if (m_decoder->decodesReduced())
    return true;
  // Multiplied in 64 bits: 70000 × 70000 is 4,900,000,000, which would wrap in 32.
  const uint64_t pixels = std::max(info()->decodedPixels, uint64_t{info()->width} * info()->height);
  return pixels <= codecs::kMaxUnreducedPreviewPixels;
}

CGImageSourceRef CGImageSourceCreateWithURL(const NSURL& url, const Value& options) {
  if (!url.isFileURL())
    return nullptr;
  const std::optional<Bytes> head = readHead(url.path());
  if (!head)
    return nullptr;
  // The decoder may be null here; the source exists all the same and its functions check for that.
  return std::make_shared<CGImageSource>(codecs::ImageDecoderFactory::create(url.path(), *head),
                                         boolOption(options, kCGImageSourceShouldCache, true));
}

// Needs only the decoder, so the type is known even when the header cannot be read.
std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef& source) {
  if (!source || !source->m_decoder)
    return std::nullopt;
  return source->m_decoder->typeIdentifier();
}

size_t CGImageSourceGetCount(const CGImageSourceRef& source) {
  if (!source || !source->info())
    return 0;
  const std::lock_guard lock(source->m_mutex);
  if (!source->m_count)
    source->m_count = source->m_decoder->imageCount();
  return *source->m_count;
}

Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index,
                                         const Value&) {
  if (!source || index != 0 || !source->info())
    return Value();
  const codecs::ImageInfo& info = *source->info();
  const std::lock_guard lock(source->m_mutex);
  // Null means not built yet. The built dictionary always holds width and height, so the metadata
  // is read once, with other callers waiting on the lock.
  if (source->m_properties.isNull()) {
    ValueDictionary properties;
    properties[Value(kCGImagePropertyPixelWidth)] = Value::integer(info.width);
    properties[Value(kCGImagePropertyPixelHeight)] = Value::integer(info.height);
    // An orientation of 0 leaves the key out.
    if (info.orientation != 0)
      properties[Value(kCGImagePropertyOrientation)] = Value::integer(info.orientation);
    codecs::ExifMetadata metadata = source->m_decoder->readMetadata();
    if (!metadata.exif.isNull())
      properties[Value(kCGImagePropertyExifDictionary)] = std::move(metadata.exif);
    if (!metadata.tiff.isNull())
      properties[Value(kCGImagePropertyTIFFDictionary)] = std::move(metadata.tiff);
    source->m_properties = Value(std::move(properties));
  }
  return source->m_properties;
}

CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index,
                                           const Value& options) {
  if (!source || index != 0 || !source->info())
    return nullptr;
  // The option of this call overrides the source's setting. When false, the kept image is neither
  // returned nor replaced.
  const bool shouldCache = boolOption(options, kCGImageSourceShouldCache, source->m_shouldCache);
  const std::lock_guard lock(source->m_mutex);
  if (shouldCache && source->m_image)
    return source->m_image;
  const codecs::ImageInfo& info = *source->info();
  const auto format =
      info.hasAlpha ? CGImage::PixelFormat::RGBA8Premultiplied : CGImage::PixelFormat::RGB8;
  // The closure holds the decoder and plain copies, not the source, so the image can still decode
  // after the source is gone.
  CGImageRef image = CGImage::createLazily(
      info.width, info.height, format, CGColorSpace::createWithICCProfile(info.iccProfile),
      [decoder = source->m_decoder, width = info.width, height = info.height,
       format]() -> std::optional<Bytes> {
        codecs::BitmapBuilder builder(0, format);
        // The image has already promised its size, and its data must fill exactly height ×
        // bytesPerRow; a decode of any other size therefore counts as failed.
        if (!decoder->decodeImage(0, builder) || builder.width() != width ||
            builder.height() != height)
          return std::nullopt;
        return builder.takePixels();
      });
  if (shouldCache)
    source->m_image = image;
  return image;
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index,
                                               const Value& options) {
  if (!source || index != 0 || !source->info())
    return nullptr;
  const bool always = boolOption(options, kCGImageSourceCreateThumbnailFromImageAlways, false);
  const bool ifAbsent = boolOption(options, kCGImageSourceCreateThumbnailFromImageIfAbsent, false);
  const bool transform = boolOption(options, kCGImageSourceCreateThumbnailWithTransform, false);
  const uint32_t maxPixelSize = maxPixelSizeOption(options);
  const codecs::ImageDecoder& decoder = *source->m_decoder;
  CGImageRef thumbnail;
  // With neither creation option set, this embedded thumbnail is the only candidate. With
  // IfAbsent, a failure here falls through to decoding the full image, if its size allows; with
  // Always, this step is skipped.
  if (!always)
    thumbnail = decodeBitmap(decoder, &codecs::ImageDecoder::decodeThumbnail, maxPixelSize);
  if (!thumbnail && (always || ifAbsent) && source->previewAllowed())
    thumbnail = decodeBitmap(decoder, &codecs::ImageDecoder::decodeImage, maxPixelSize);
  // The embedded thumbnail is turned by the main image's orientation too.
  if (thumbnail && transform)
    thumbnail = codecs::applyOrientation(thumbnail, source->info()->orientation);
  return thumbnail;
}

// False also covers a null source, another index or an unreadable header, so it does not promise
// that decoding will work.
bool CGImageSourceIsTooLargeToDecodeAtIndex(const CGImageSourceRef& source, size_t index) {
  return source && index == 0 && source->info() && source->info()->tooLargeToDecode;
}

// Whatever is too large to decode is also reported here, since previewAllowed refuses it first.
bool CGImageSourceIsTooLargeToPreviewAtIndex(const CGImageSourceRef& source, size_t index) {
  return source && index == 0 && source->info() && !source->previewAllowed();
}

NSErrorPtr CGImageSourceCopyDecoderUnavailableError(const CGImageSourceRef& source) {
  if (!source || !source->m_decoder)
    return nullptr;
  const std::optional<codecs::DecoderUnavailability> unavailability =
      source->m_decoder->unavailability();
  if (!unavailability)
    return nullptr;
  // The unfilled format goes into the error beside the library name, so a reader can look up the
  // wording and fill it in itself; `reason` is the filled form, such as the name followed by "is
  // too old".
  const char* problem = problemFormat(unavailability->cause);
  const std::string reason = stringWithFormat(problem, unavailability->library);
  return NSError::make(
      NSCocoaErrorDomain, NSFeatureUnsupportedError,
      stringWithFormat("This kind of picture cannot be read on this system (%@)", reason),
      {{std::string(NSLocalizedFailureReasonErrorKey), reason},
       {std::string(kCGImageSourceMissingLibraryKey), unavailability->library},
       {std::string(kCGImageSourceMissingLibraryProblemKey), problem}});
}

}  // namespace platform
