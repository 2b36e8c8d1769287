#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/OnceCompletion.h"
#include "platform/coreimage/CIImage.h"
#include "platform/foundation/CGGeometry.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/photos/PHAsset.h"
#include "platform/photos/PHContentEditingInput.h"

namespace lumetra {

// A file on disk, a picture or a movie, standing in for a photo-library asset: it answers the
// asset's questions (media type, dates, location, identifier, pixel size) from the file, or from
// the photo-editing input it was made from. Its identifier is the file's path.
//
// Assets are owned by shared_ptr (the asynchronous size calculation holds the asset). An asset
// has no lock: its lazily filled answers are written on the calling thread, so one asset is used
// from one thread at a time, except that the size fields may be read on the main queue once
// calculatePixelSizeWithMainQueueCompletion's completion has run.
//
// Pixel sizes: an ordinary picture is measured from its file each time, without decoding pixels;
// a camera RAW file's size comes from the process-wide pixel-size cache, or else from the image
// that _loadImage() yields, which is then remembered in the cache.
class PHURLAsset : public platform::PHAsset {
 public:
  using MainQueueCompletion = platform::OnceCompletion<void()>;

  // From a file URL. The first creation from a URL in the process loads the pixel-size cache
  // first (creations that arrive meanwhile wait for it) and starts its 2-second flush chain.
  // The file's type decides the classification; it need not be readable.
  explicit PHURLAsset(const platform::NSURL& url);
  // From a photo-editing input: its full-size image's file, no classification, and no loading of
  // the cache.
  explicit PHURLAsset(std::shared_ptr<const platform::PHContentEditingInput> input);

  // Always an asset of this class itself, never of a derived one.
  static std::shared_ptr<PHURLAsset> assetWithURL(const platform::NSURL& url);
  // The process's parser of capture dates, "yyyy:MM:dd HH:mm:ss" in the device's time zone, made
  // once and safe from any thread.
  static const platform::NSDateFormatter& dateFormatter();
  // The identifier an asset made from `url` has: its path.
  static std::string localIdentifierForURL(const platform::NSURL& url);

  // Reads the file's creation date when none is known yet; a failed read is tried again next time.
  void setCreationDataIfMissing();
  // The image behind `image` and behind RAW sizes. This class has none to give; a derived kind of
  // asset that can decode its file answers here.
  virtual platform::CIImageRef _loadImage();
  // When the picture was taken: its EXIF "DateTimeDigitized" (ISO-style "2019-05-01T10:22:33"
  // read as the same EXIF text), read once, else the creation date.
  std::optional<platform::NSDate> captureDate();
  void setCaptureDate(std::optional<platform::NSDate> date) { m_captureDate = date; }

  // The key of this asset in the pixel-size cache: "<file name>-<creation date description>".
  // Nothing without a URL or a creation date, and nothing for a file name that is not UTF-8,
  // which a property list could not carry.
  std::optional<std::string> _pixelSizeDictKey();
  // Where the pixel-size cache lives.
  static std::optional<platform::NSURL> _pixelSizeDictURL();
  // Works the pixel size out now (see the class comment); 0 x 0 when it cannot.
  platform::CGSize calculatePixelSize();
  bool pixelSizeIsCalculated() const;
  // Works the size out on the serial "Calculation" queue, stores it (even 0 x 0) and marks it
  // calculated, then runs `completion` on the main queue. Returns at once.
  void calculatePixelSizeWithMainQueueCompletion(MainQueueCompletion completion);

  // Takes the input and its creation date (even none; the file's is then read).
  void setContentEditingInput(std::shared_ptr<const platform::PHContentEditingInput> input);
  // The properties of the image, loading it through _loadImage() the first time.
  std::optional<platform::Value> metadataDictionary();

  // The photo-library asset's questions.
  platform::PHAssetMediaType mediaType() const override;
  platform::PHAssetMediaSubtype mediaSubtypes() const override;
  // The size, worked out now when it is not known yet; an unknown size (0 x 0) is worked out
  // again on every call.
  uint64_t pixelWidth() override;
  uint64_t pixelHeight() override;
  std::optional<platform::NSDate> creationDate() override;
  std::optional<platform::CLLocation> location() const override;
  platform::PHAssetSourceType sourceType() const override {
    return platform::PHAssetSourceTypeUserLibrary;
  }
  std::string localIdentifier() const override { return m_privateLocalIdentifier; }
  // Another asset of this asset's own class (any asset made from a URL, for a plain PHURLAsset)
  // made from an equal URL. An asset without a URL equals nothing, not even itself.
  bool isEqual(const platform::PHAsset& other) const override;
  bool isEqualTo(const platform::PHAsset& other) const { return isEqual(other); }
  // The hash of the URL; 0 without one.
  size_t hash() const override;
  std::string description() const override;

  // Read once and remembered for the life of the asset, a failed read (false) included.
  bool isPackage();
  bool isDirectory();

  // Plain accessors.
  const std::optional<platform::NSURL>& url() const { return m_url; }
  void setUrl(std::optional<platform::NSURL> url) { m_url = std::move(url); }
  const std::optional<platform::Bytes>& rawImageData() const { return m_rawImageData; }
  void setRawImageData(std::optional<platform::Bytes> data) { m_rawImageData = std::move(data); }
  const std::optional<std::string>& rawImageDataUTI() const { return m_rawImageDataUTI; }
  void setRawImageDataUTI(std::optional<std::string> uti) { m_rawImageDataUTI = std::move(uti); }
  const std::optional<std::string>& originalFileName() const { return m_originalFileName; }
  void setOriginalFileName(std::optional<std::string> name) { m_originalFileName = std::move(name); }
  bool isRAW() const { return m_isRAW; }
  void setIsRAW(bool flag) { m_isRAW = flag; }
  bool isImage() const { return m_isImage; }
  void setIsImage(bool flag) { m_isImage = flag; }
  bool isMovie() const { return m_isMovie; }
  const platform::ValueArray& tags() const { return m_tags; }
  void setTags(platform::ValueArray tags) { m_tags = std::move(tags); }
  const std::shared_ptr<const platform::PHContentEditingInput>& contentEditingInput() const {
    return m_contentEditingInput;
  }
  const platform::CIImageRef& image() const { return m_image; }
  void setImage(platform::CIImageRef image) { m_image = std::move(image); }
  platform::CGSize pixelSize() const { return m_pixelSize; }
  void setPixelSize(platform::CGSize size) { m_pixelSize = size; }
  bool isDirectoryValueCached() const { return m_isDirectoryValueCached; }
  void setIsDirectoryValueCached(bool flag) { m_isDirectoryValueCached = flag; }
  bool isDirectoryCachedValue() const { return m_isDirectoryCachedValue; }
  void setIsDirectoryCachedValue(bool flag) { m_isDirectoryCachedValue = flag; }
  bool pixelSizeCalculated() const { return m_pixelSizeCalculated; }
  void setPixelSizeCalculated(bool flag) { m_pixelSizeCalculated = flag; }
  bool isPackageValueCached() const { return m_isPackageValueCached; }
  void setIsPackageValueCached(bool flag) { m_isPackageValueCached = flag; }
  bool isPackageCachedValue() const { return m_isPackageCachedValue; }
  void setIsPackageCachedValue(bool flag) { m_isPackageCachedValue = flag; }
  const std::string& privateLocalIdentifier() const { return m_privateLocalIdentifier; }
  void setPrivateLocalIdentifier(std::string identifier) {
    m_privateLocalIdentifier = std::move(identifier);
  }
  const std::optional<platform::NSDate>& internalCreationDate() const {
    return m_internalCreationDate;
  }
  void setInternalCreationDate(std::optional<platform::NSDate> date) {
    m_internalCreationDate = date;
  }

 private:
  // The answer of a boolean resource value, read once into the given pair of fields.
  bool cachedFlag(std::string_view key, bool& cached, bool& value);

  std::shared_ptr<const platform::PHContentEditingInput> m_contentEditingInput;
  platform::CIImageRef m_image;
  platform::CGSize m_pixelSize;
  bool m_isDirectoryValueCached = false;
  bool m_isDirectoryCachedValue = false;
  bool m_pixelSizeCalculated = false;
  bool m_isPackageValueCached = false;
  bool m_isPackageCachedValue = false;
  std::string m_privateLocalIdentifier;
  bool m_isRAW = false;
  bool m_isImage = false;
  platform::ValueArray m_tags;
  std::optional<platform::NSDate> m_internalCreationDate;
  std::optional<platform::NSDate> m_captureDate;
  std::optional<platform::NSURL> m_url;
  std::optional<platform::Bytes> m_rawImageData;
  std::optional<std::string> m_rawImageDataUTI;
  std::optional<std::string> m_originalFileName;
  bool m_isMovie = false;
};

}  // namespace lumetra
