#pragma once

#include <memory>
#include <string>

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

// Picks the reader for a file by its content, never its name.
class ImageDecoderFactory {
 public:
  // The decoder for the file at `path` given its first bytes; nothing for content that is no
  // picture format we read.
  static std::shared_ptr<const ImageDecoder> create(const std::string& path, const Bytes& head);
  // How many leading bytes `create` wants to see.
  static constexpr size_t kHeadSize = 256;
};

}  // namespace platform::codecs
