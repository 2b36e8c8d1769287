#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// Reads EXIF into the platform's property form: the "{Exif}" and "{TIFF}" dictionaries under the
// platform's key names, the orientation, and the IFD1 thumbnail. Broken or hostile metadata gives
// what could be read, or nothing; it never fails the picture.
class ExifReader {
 public:
  // EXIF held in memory, starting at its TIFF header ("II*\0" or "MM\0*").
  static ExifMetadata fromTIFFBytes(const uint8_t* data, size_t size);
  // EXIF of a file whose format the metadata library recognises by content (JPEG, TIFF, camera
  // RAW, HEIF, PNG, WebP).
  static ExifMetadata fromFile(const std::string& path);
};

}  // namespace platform::codecs
