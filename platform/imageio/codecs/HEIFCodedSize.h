#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::codecs {

// What decoding a HEIF file's primary image really costs, read from the HEVC parameter sets
// its items carry rather than from the sizes the file states for them: a decoder allocates
// what the stream says, and a file can state any size it likes beside it.
struct HEIFCodedSize {
  // The size the stream of a single coded image makes once cropped; 0 × 0 for a grid, whose
  // picture is the size the file states.
  uint32_t width = 0;
  uint32_t height = 0;
  // Pixels the decoder works through: those of every tile a grid is made of, padding included.
  uint64_t decodedPixels = 0;

  // Nothing when the primary image is not HEVC (or a grid of HEVC tiles), or its parameter sets
  // cannot be found; the file is then judged by the sizes it states.
  static std::optional<HEIFCodedSize> ofPrimaryImage(const uint8_t* file, size_t size);
};

}  // namespace platform::codecs
