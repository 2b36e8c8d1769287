/*
 * Answers what a photo-library asset is asked from a file URL or a photo-editing input, reading
 * much of it only on demand and keeping it in the asset's fields. pixelWidth() and pixelHeight()
 * share one stored size, which calculatePixelSize() supplies on the calling thread or on a serial
 * queue. For camera RAW files that calculation looks in the process-wide PixelSizeCache, under a
 * key built from file name and creation date, before it falls back to _loadImage(). The creation
 * date thus serves three answers: its own, the cache key, and the capture date when EXIF yields
 * none.
 */
#include "common/PHURLAsset.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "common/FileClassification.h"
#include "common/PixelSizeCache.h"
#include "common/Utilities_Common.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/BindToQueue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/CGGeometryStrings.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/foundation/NSString+Unicode.h"
#include "platform/foundation/NSURL+ResourceValues.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/types/UTType.h"

using platform::CGSize;
using platform::NSDate;
using platform::NSURL;
using platform::Value;

namespace lumetra {

namespace {
bool isZero(CGSize size) {
  return size.width == 0 && size.height == 0;
}

// Drops the fraction; sizes read from a cache file may be anything, so out-of-range values clamp
// instead of overflowing.
uint64_t pixelCount(double length) {
  // Written as a negation so that NaN, which fails every ordered comparison, gives 0 too; casting
  // it to an integer would be undefined.
  if (!(length > 0))
    return 0;
  // No double holds 2^64 - 1, so the literal rounds up to 2^64. What passes this test is below
  // 2^64 and fits the cast: 4000.9 becomes 4000.
  if (length >= 18446744073709551615.0)
    return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(length);
}

std::string replacingAll(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

const std::shared_ptr<platform::DispatchQueue>& calculationQueue() {
  // Serial, so background measurements run one at a time, in the order they were asked for.
  static platform::NoDestructor<std::shared_ptr<platform::DispatchQueue>> queue(
      platform::DispatchQueue::createSerial("Calculation"));
  return *queue;
}
}  // namespace

PHURLAsset::PHURLAsset(const NSURL& url) {
  PixelSizeCache::shared()->loadOnce();
  m_privateLocalIdentifier = url.path();
  m_url = url;
  const std::optional<Value> type = platform::resourceValueForKey(url, platform::NSURLTypeIdentifierKey);
  // A file whose type cannot be read keeps all three flags false, and mediaType() then answers
  // image.
  if (const std::optional<std::string> identifier = type ? type->stringIfPresent() : std::nullopt) {
    if (platform::UTTypeConformsTo(*identifier, platform::kUTTypeImage)) {
      m_isImage = true;
      m_isRAW = platform::UTTypeConformsTo(*identifier, platform::kUTTypeRawImage);
    } else {
      m_isMovie = platform::UTTypeConformsTo(*identifier, platform::kUTTypeMovie);
    }
  }
  // Must follow the assignment of m_url, without which there is no file to read the date from.
  setCreationDataIfMissing();
}

PHURLAsset::PHURLAsset(std::shared_ptr<const platform::PHContentEditingInput> input)
    : m_contentEditingInput(std::move(input)) {
  if (m_contentEditingInput) {
    m_url = m_contentEditingInput->fullSizeImageURL();
    if (m_url)
      m_privateLocalIdentifier = m_url->path();
  }
}

std::shared_ptr<PHURLAsset> PHURLAsset::assetWithURL(const NSURL& url) {
  return std::make_shared<PHURLAsset>(url);
}

const platform::NSDateFormatter& PHURLAsset::dateFormatter() {
  // The format is set inside the static's initializer, so a thread that arrives during the first
  // call waits and cannot see a formatter without its format.
  static const platform::NSDateFormatter& formatter = []() -> const platform::NSDateFormatter& {
    static platform::NoDestructor<platform::NSDateFormatter> made;
    made->setDateFormat("yyyy:MM:dd HH:mm:ss");
    return *made;
  }();
  return formatter;
}

std::string PHURLAsset::localIdentifierForURL(const NSURL& url) {
  return url.path();
}

void PHURLAsset::setCreationDataIfMissing() {
  if (m_internalCreationDate || !m_url)
    return;
  const std::optional<Value> date = platform::resourceValueForKey(*m_url, platform::NSURLCreationDateKey);
  if (date && date->type() == Value::Type::Date)
    m_internalCreationDate = NSDate::dateWithTimeIntervalSinceReferenceDate(date->dateValue());
}

platform::CIImageRef PHURLAsset::_loadImage() {
  return nullptr;
}

std::optional<NSDate> PHURLAsset::captureDate() {
  if (m_captureDate)
    return m_captureDate;
  if (m_url) {
    if (const platform::CGImageSourceRef source = platform::CGImageSourceCreateWithURL(*m_url)) {
      const Value properties = platform::CGImageSourceCopyPropertiesAtIndex(source, 0);
      const Value& exif = properties[Value(platform::kCGImagePropertyExifDictionary)];
      // "2019-05-01T10:22:33" becomes "2019-05-01 10:22:33", then "2019:05:01 10:22:33", which
      // fits dateFormatter()'s pattern. Text already in EXIF form passes through unchanged.
      if (const auto text = exif[Value(platform::kCGImagePropertyExifDateTimeDigitized)].stringIfPresent())
        m_captureDate = dateFormatter().dateFromString(replacingAll(replacingAll(*text, 'T', ' '), '-', ':'));
    }
  }
  // The fallback is remembered like an EXIF date. With neither date known the field stays empty,
  // and the next call opens the file again.
  if (!m_captureDate)
    m_captureDate = creationDate();
  return m_captureDate;
}

std::optional<std::string> PHURLAsset::_pixelSizeDictKey() {
  if (!m_url)
    return std::nullopt;
  const std::optional<NSDate> created = creationDate();
  const std::string name = m_url->lastPathComponent();
  if (!created || !platform::isValidUTF8(name))
    return std::nullopt;
  // The date keeps apart files that reuse a name, such as a camera's restarted numbering. The
  // folder is not part of the key, so a moved file that keeps its name and creation date keeps its
  // remembered size.
  return platform::stringWithFormat("%@-%@", name, created->description());
}

std::optional<NSURL> PHURLAsset::_pixelSizeDictURL() {
  return PixelSizeCache::fileURL();
}

CGSize PHURLAsset::calculatePixelSize() {
  // The choice is made from the URL, not from m_isRAW, so setIsRAW() does not change how the size
  // is found.
  if (!lumetra::isRAW(m_url)) {
    if (!m_url)
      return {};
    const platform::CGImageSourceRef source = platform::CGImageSourceCreateWithURL(*m_url);
    // The image's size comes from the file's header; its pixels stay undecoded.
    const platform::CGImageRef image = source ? platform::CGImageSourceCreateImageAtIndex(source, 0) : nullptr;
    if (!image)
      return {};
    return {static_cast<double>(platform::CGImageGetWidth(image)),
            static_cast<double>(platform::CGImageGetHeight(image))};
  }
  const std::shared_ptr<PixelSizeCache> cache = PixelSizeCache::shared();
  const std::optional<std::string> key = _pixelSizeDictKey();
  if (key) {
    if (const std::optional<std::string> text = cache->sizeTextForKey(*key)) {
      const CGSize cached = platform::CGSizeFromString(*text);
      // A 0 x 0 entry counts as no entry: the image is loaded instead, and a usable size then
      // overwrites it.
      if (!isZero(cached))
        return cached;
    }
  }
  const platform::CIImageRef image = _loadImage();
  const CGSize size = image ? image->extent().size : CGSize{};
  // An unknown size is not stored, so a failed load is not remembered between runs.
  if (!isZero(size) && key)
    cache->setSizeText(platform::NSStringFromCGSize(size), *key);
  return size;
}

bool PHURLAsset::pixelSizeIsCalculated() const {
  // The flag covers a background calculation that ended in 0 x 0: that result then stands, and
  // pixelWidth() answers 0 without measuring again. A 0 x 0 found by pixelWidth() itself leaves
  // the flag unset. A size given through setPixelSize() counts once both sides are positive.
  return m_pixelSizeCalculated || (m_pixelSize.width > 0 && m_pixelSize.height > 0);
}

void PHURLAsset::calculatePixelSizeWithMainQueueCompletion(MainQueueCompletion completion) {
  LX_CHECK(completion);
  // The asset must already be owned by a shared_ptr, so a constructor cannot call this. The
  // captured pointer keeps the asset alive until its fields are written.
  auto self = std::static_pointer_cast<PHURLAsset>(shared_from_this());
  calculationQueue()->async([self = std::move(self),
                             finish = platform::bindToQueue(platform::DispatchQueue::main(),
                                                            std::move(completion))]() mutable {
    // Both fields are written before the completion is sent to the main queue, which is what lets
    // it read them there without a lock.
    self->m_pixelSize = self->calculatePixelSize();
    self->m_pixelSizeCalculated = true;
    std::move(finish)();
  });
}

void PHURLAsset::setContentEditingInput(std::shared_ptr<const platform::PHContentEditingInput> input) {
  m_contentEditingInput = std::move(input);
  // Replaces a date already known, because setCreationDataIfMissing() would otherwise keep the old
  // one. The URL and the identifier stay as they were.
  m_internalCreationDate = m_contentEditingInput ? m_contentEditingInput->creationDate() : std::nullopt;
  setCreationDataIfMissing();
}

std::optional<Value> PHURLAsset::metadataDictionary() {
  // The loaded image is kept and also shows through image(). While loading yields nothing, as in
  // this class, the answer depends on an image given through setImage().
  if (!m_image)
    m_image = _loadImage();
  if (!m_image)
    return std::nullopt;
  return m_image->properties();
}

platform::PHAssetMediaType PHURLAsset::mediaType() const {
  // The movie flag comes from the file's type and outranks the input, which is asked only when the
  // flag is unset.
  if (m_isMovie)
    return platform::PHAssetMediaTypeVideo;
  if (!m_contentEditingInput)
    return platform::PHAssetMediaTypeImage;
  return m_contentEditingInput->mediaType();
}

platform::PHAssetMediaSubtype PHURLAsset::mediaSubtypes() const {
  return m_contentEditingInput ? m_contentEditingInput->mediaSubtypes() : platform::PHAssetMediaSubtypeNone;
}

uint64_t PHURLAsset::pixelWidth() {
  // One calculation fills both sides: after 6000 x 4000 is found here, pixelHeight() answers 4000
  // without measuring.
  if (!pixelSizeIsCalculated())
    m_pixelSize = calculatePixelSize();
  return pixelCount(m_pixelSize.width);
}

uint64_t PHURLAsset::pixelHeight() {
  if (!pixelSizeIsCalculated())
    m_pixelSize = calculatePixelSize();
  return pixelCount(m_pixelSize.height);
}

std::optional<NSDate> PHURLAsset::creationDate() {
  setCreationDataIfMissing();
  return m_internalCreationDate;
}

std::optional<platform::CLLocation> PHURLAsset::location() const {
  return m_contentEditingInput ? m_contentEditingInput->location() : std::nullopt;
}

bool PHURLAsset::isEqual(const platform::PHAsset& other) const {
  // An asset of another family, such as one from the photo library itself, fails the cast and is
  // unequal.
  const auto* asset = dynamic_cast<const PHURLAsset*>(&other);
  if (!asset || !m_url || !asset->m_url)
    return false;
  // Derived kinds of asset answer for their own kind only; a plain asset accepts every kind.
  if (typeid(*this) != typeid(PHURLAsset) && typeid(*this) != typeid(*asset))
    return false;
  return *m_url == *asset->m_url;
}

size_t PHURLAsset::hash() const {
  // The asset's class plays no part, so a plain asset and a derived one with the same URL hash
  // alike, as isEqual() on the plain one requires.
  return m_url ? std::hash<std::string>()(m_url->absoluteString()) : 0;
}

std::string PHURLAsset::description() const {
  const std::optional<std::string> path = m_url ? std::optional(m_url->path()) : std::nullopt;
  if (m_rawImageData) {
    return platform::stringWithFormat(
        "URL Asset = %p; path = %@: IGNORE PATH, has rawImageData of %ld bytes and UTI = %@",
        static_cast<const void*>(this), path, static_cast<long>(m_rawImageData->size()), m_rawImageDataUTI);
  }
  return platform::stringWithFormat("URL Asset = %p; path = %@", static_cast<const void*>(this), path);
}

bool PHURLAsset::cachedFlag(std::string_view key, bool& cached, bool& value) {
  if (!cached) {
    const std::optional<Value> read = m_url ? platform::resourceValueForKey(*m_url, key) : std::nullopt;
    // Set even when the read fails or there is no URL, so the file is asked once. Clearing the
    // flag through its setter makes the next call read again.
    cached = true;
    value = read && read->type() == Value::Type::Boolean && read->boolValue();
  }
  return value;
}

bool PHURLAsset::isPackage() {
  return cachedFlag(platform::NSURLIsPackageKey, m_isPackageValueCached, m_isPackageCachedValue);
}

bool PHURLAsset::isDirectory() {
  return cachedFlag(platform::NSURLIsDirectoryKey, m_isDirectoryValueCached, m_isDirectoryCachedValue);
}

}  // namespace lumetra
