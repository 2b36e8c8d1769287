#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/CGImage.h"
#include "platform/imageio/CGImageProperties.h"
#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform {

// Options, as keys of an options dictionary.
// Whether the source keeps what it decoded for later requests (default true).
inline constexpr std::string_view kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
// Make a thumbnail from the full image when the file has none embedded.
inline constexpr std::string_view kCGImageSourceCreateThumbnailFromImageIfAbsent =
    "kCGImageSourceCreateThumbnailFromImageIfAbsent";
// Make the thumbnail from the full image even when the file has one embedded.
inline constexpr std::string_view kCGImageSourceCreateThumbnailFromImageAlways =
    "kCGImageSourceCreateThumbnailFromImageAlways";
// Turn the thumbnail upright by the image's orientation.
inline constexpr std::string_view kCGImageSourceCreateThumbnailWithTransform =
    "kCGImageSourceCreateThumbnailWithTransform";
// The largest the thumbnail's longer side may be, in pixels; no limit when absent.
inline constexpr std::string_view kCGImageSourceThumbnailMaxPixelSize =
    "kCGImageSourceThumbnailMaxPixelSize";

// The user info of the error for a picture whose decoder is missing: the library that is missing,
// and what is wrong with it as a text of the string tables in which "%@" stands for the library
// ("%@ is not installed", "%@ is too old", "%@ cannot be loaded"). NSLocalizedFailureReasonErrorKey
// holds the two put together.
inline constexpr std::string_view kCGImageSourceMissingLibraryKey = "kCGImageSourceMissingLibrary";
inline constexpr std::string_view kCGImageSourceMissingLibraryProblemKey =
    "kCGImageSourceMissingLibraryProblem";

class CGImageSource;
using CGImageSourceRef = std::shared_ptr<CGImageSource>;

// A picture file opened for reading: its format is told by its content, its header is read on
// first need, and pixels are decoded only when a thumbnail or an image's pixels are asked for.
// A picture is what its signature and header say, however large; the decode limits refuse only
// its pixels. Safe to use from any thread.
class CGImageSource {
 public:
  CGImageSource(std::shared_ptr<const codecs::ImageDecoder> decoder, bool shouldCache)
      : m_decoder(std::move(decoder)), m_shouldCache(shouldCache) {}

 private:
  friend CGImageSourceRef CGImageSourceCreateWithURL(const NSURL&, const Value&);
  friend std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef&);
  friend size_t CGImageSourceGetCount(const CGImageSourceRef&);
  friend Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef&, size_t, const Value&);
  friend CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef&, size_t, const Value&);
  friend CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef&, size_t,
                                                        const Value&);
  friend bool CGImageSourceIsTooLargeToDecodeAtIndex(const CGImageSourceRef&, size_t);
  friend bool CGImageSourceIsTooLargeToPreviewAtIndex(const CGImageSourceRef&, size_t);
  friend NSErrorPtr CGImageSourceCopyDecoderUnavailableError(const CGImageSourceRef&);

  // The first image's header, read once; nothing for a file that holds no readable image.
  const std::optional<codecs::ImageInfo>& info() const;
  // Whether a thumbnail may be made from the first image's pixels.
  bool previewAllowed() const;

  const std::shared_ptr<const codecs::ImageDecoder> m_decoder;  // null: not a picture we read
  const bool m_shouldCache;
  mutable std::mutex m_mutex;
  mutable std::once_flag m_infoOnce;
  mutable std::optional<codecs::ImageInfo> m_info;
  mutable std::optional<size_t> m_count;   // guarded by m_mutex
  mutable Value m_properties;              // guarded by m_mutex
  mutable CGImageRef m_image;              // guarded by m_mutex; kept only when caching
};

// Opens a source on a file URL. Nothing when the file cannot be opened for reading or is not a
// regular file; a readable file that holds no picture gives a source with no images.
CGImageSourceRef CGImageSourceCreateWithURL(const NSURL& url, const Value& options = Value());
// The type identifier of the file's format, found from its content; nothing when unknown.
std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef& source);
// How many images the file holds: 0 when none can be read.
size_t CGImageSourceGetCount(const CGImageSourceRef& source);
// The properties of an image: pixel width and height as stored, the orientation when the file
// states one, and the "{Exif}" and "{TIFF}" dictionaries when it has EXIF. Null when there is no
// such image. Only the first image (index 0) is read.
Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index,
                                         const Value& options = Value());
// The full image, as stored (not turned by its orientation). Its size comes from the header; its
// pixels are decoded when first asked for.
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index,
                                           const Value& options = Value());
// A thumbnail: the embedded one when the file has one and kCGImageSourceCreateThumbnailFromImageAlways
// is not set; otherwise, when either "from image" option is set, one made from the full image.
// Shrunk to kCGImageSourceThumbnailMaxPixelSize (never enlarged) and, with
// kCGImageSourceCreateThumbnailWithTransform, turned upright. Nothing when none can be made.
CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index,
                                               const Value& options);
// Whether the image's pixels are past the decode limits (too many, or far more than its
// compressed data can honestly make), told from its header without decoding: then no thumbnail
// is made from it and its full image has no pixels, while its type and properties still read.
// Lets a caller say "too large" instead of "unreadable". False when there is no such image.
bool CGImageSourceIsTooLargeToDecodeAtIndex(const CGImageSourceRef& source, size_t index);
// Whether no thumbnail can be made from the image's pixels, told from its header: it is too large
// to decode, or its format cannot decode it reduced and it has more pixels than a preview may
// cost. Its embedded thumbnail, full image and properties are still there.
bool CGImageSourceIsTooLargeToPreviewAtIndex(const CGImageSourceRef& source, size_t index);
// Why nothing but the type of the source's pictures can be read on this system: their format,
// told by the file's signature, needs a library that is missing here. Then the source holds no
// image it can read (a count of 0, no properties, thumbnails or image), yet it is a picture, and
// this says so: an error of NSCocoaErrorDomain with code NSFeatureUnsupportedError, described as
// "This kind of picture cannot be read on this system (libheif.so.1 is not installed)", with its
// parts in the user info (kCGImageSourceMissingLibraryKey). Null when the decoder is at hand or
// the file is no picture we know.
NSErrorPtr CGImageSourceCopyDecoderUnavailableError(const CGImageSourceRef& source);

}  // namespace platform
