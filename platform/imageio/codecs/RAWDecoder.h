#pragma once

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// Camera RAW through LibRaw. The thumbnail is the camera's embedded preview, which LibRaw hands
// over unrotated: the file's orientation turns it, as it turns the developed image. The full image
// is developed with the camera's white balance, at half size when that still covers the size
// asked for.
class RAWDecoder final : public ImageDecoder {
 public:
  RAWDecoder(std::string path, std::string typeIdentifier)
      : ImageDecoder(std::move(path)), m_typeIdentifier(std::move(typeIdentifier)) {}

  // Whether LibRaw reads the file as a camera RAW, and if so the type identifier of its format.
  // `canonFormat` distinguishes Canon's containers, which look alike inside: "cr2", "cr3", "crw".
  static std::optional<std::string> identify(const std::string& path, std::string_view canonFormat);

  std::string typeIdentifier() const override { return m_typeIdentifier; }
  std::optional<ImageInfo> readInfo() const override;
  bool decodeImage(uint32_t minLongSide, RowSink& sink) const override;
  bool decodesReduced() const override { return true; }
  bool decodeThumbnail(uint32_t minLongSide, RowSink& sink) const override;

 private:
  std::string m_typeIdentifier;
};

}  // namespace platform::codecs
