#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What the photo library learns of a picture file before it accepts it: the file's format and its
// size in pixels as shown (rotated by its orientation tag), read by that format's own codec. Only
// headers are read, so a huge or lying header costs no more than a small one.
struct ImageFileInfo {
  std::string uniformTypeIdentifier;
  // The name extension the library gives a copy when the original's own says nothing of a picture.
  std::string preferredExtension;
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;

  // Nothing for a file that no codec here reads as a picture: unknown content, a truncated or
  // corrupt header, no pixels. `nameExtension` (the original's, any case) only tells camera RAW
  // files apart, whose content many other formats share.
  static std::optional<ImageFileInfo> inspect(const std::string& path, std::string_view nameExtension);
};

}  // namespace platform
