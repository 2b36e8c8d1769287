#pragma once

#include <cstdint>
#include <string>

namespace platform::testing {

// Real picture files for tests and benchmarks, written by the codecs that read them back. Each
// writer answers whether the file was written.
class TestPictures {
 public:
  // A baseline JPEG whose content compresses about as a photograph does (smooth shading and fine
  // grain); `seed` varies the content. An `orientation` other than 1 is written as an EXIF
  // orientation tag, and a `dateTime` ("2024:05:17 09:30:00") as the EXIF capture dates.
  static bool writeJPEG(const std::string& path, int width, int height, uint32_t seed = 0, int orientation = 1,
                        const std::string& dateTime = "");
  static bool writePNG(const std::string& path, int width, int height);
  // `pixels` as they are: `height` rows of `width` RGB triplets, top to bottom.
  static bool writeRGBPNG(const std::string& path, int width, int height, const uint8_t* pixels);
};

}  // namespace platform::testing
