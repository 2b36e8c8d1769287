/*
 * Supplies the default metadata read, which takes EXIF straight from the decoder's file.
 */
#include "platform/imageio/codecs/ImageDecoder.h"

#include "platform/imageio/codecs/ExifReader.h"

namespace platform::codecs {

ExifMetadata ImageDecoder::readMetadata() const {
  return ExifReader::fromFile(path());
}

}  // namespace platform::codecs
