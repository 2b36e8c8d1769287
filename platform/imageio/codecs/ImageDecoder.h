#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/imageio/codecs/RowSink.h"

namespace platform::codecs {

// What the header of a file's first image says, read without decoding it.
struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;
  // How the stored pixels must be turned to stand upright, 1 to 8 as EXIF counts; 0 when the file
  // says nothing. It holds for the embedded thumbnail too.
  int orientation = 0;
  Bytes iccProfile;
  // Decoding its pixels would pass the decode limits: too many of them, or far more than its
  // compressed data can honestly hold. The picture is still what its header says.
  bool tooLargeToDecode = false;
  // How many pixels decoding it at full size works through, when that is more than it shows (the
  // coded blocks or tiles of its stream); 0: width × height.
  uint64_t decodedPixels = 0;
};

// EXIF of a file, already in the platform's property form.
struct ExifMetadata {
  Value exif;  // the "{Exif}" dictionary, or null
  Value tiff;  // the "{TIFF}" dictionary, or null
  int orientation = 0;
  Bytes thumbnail;  // the JPEG of IFD1, when there is one
};

// Why a format told by its signature cannot be read on this system: a library its decoder loads
// when it first meets such a file is missing.
struct DecoderUnavailability {
  enum class Cause {
    NotInstalled,    // the loader finds no such library
    TooOld,          // it is there but lacks a function the decoder calls
    CannotBeLoaded,  // it is there but the loader refuses it
  };
  std::string library;  // its name as the loader looks it up, such as "libheif.so.1"
  Cause cause = Cause::NotInstalled;

  bool operator==(const DecoderUnavailability&) const = default;
};

// The reader of one file format. A decoder keeps nothing but the file's path, so any number of
// threads may use one at once; every call reads the file anew.
class ImageDecoder {
 public:
  explicit ImageDecoder(std::string path) : m_path(std::move(path)) {}
  virtual ~ImageDecoder() = default;

  const std::string& path() const { return m_path; }
  // Told by the file's signature alone, whether or not this system can decode the format.
  virtual std::string typeIdentifier() const = 0;
  // Why nothing beyond the type can be read on this system; nothing when the decoder is at hand.
  // Every other call then answers as for a file that cannot be read.
  virtual std::optional<DecoderUnavailability> unavailability() const { return std::nullopt; }
  // The first image's header, whatever size it states; nothing when it cannot be read, or when
  // the file's data is too little for the picture it states (a lying header).
  [[nodiscard]] virtual std::optional<ImageInfo> readInfo() const = 0;
  // How many images the file holds, asked only of a file whose header reads.
  virtual size_t imageCount() const { return 1; }
  virtual ExifMetadata readMetadata() const;
  // Decodes the first image into `sink`. A decoder that can shrink while it decodes may deliver
  // fewer pixels, but never a longer side shorter than `minLongSide` (0: full size). False when
  // the picture is too large to decode, the data is broken or the sink refused it.
  [[nodiscard]] virtual bool decodeImage(uint32_t minLongSide, RowSink& sink) const = 0;
  // Whether decodeImage() does less work for a smaller `minLongSide`, rather than decoding the
  // whole picture and shrinking it after.
  virtual bool decodesReduced() const { return false; }
  // Decodes the embedded thumbnail or preview the same way. False when there is none.
  [[nodiscard]] virtual bool decodeThumbnail(uint32_t minLongSide, RowSink& sink) const {
    return false;
  }

 private:
  std::string m_path;
};

}  // namespace platform::codecs
