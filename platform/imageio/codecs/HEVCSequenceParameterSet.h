#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::codecs {

// The picture size an HEVC sequence parameter set gives its stream, which is what a decoder
// allocates for, whatever the container around the stream says.
struct HEVCSequenceParameterSet {
  static constexpr int kNALUnitType = 33;

  // The size the decoder allocates: whole coding blocks.
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;
  // What is left once the conformance window has cropped the padding off.
  uint32_t width = 0;
  uint32_t height = 0;

  // A parameter set NAL unit, header included, as it is stored (with emulation prevention
  // bytes); nothing when it is not one or is cut short.
  static std::optional<HEVCSequenceParameterSet> parse(const uint8_t* nal, size_t size);

  // The first sequence parameter set in an HEVC decoder configuration record (an hvcC box's
  // payload); nothing when it holds none.
  static std::optional<HEVCSequenceParameterSet> fromDecoderConfiguration(const uint8_t* record,
                                                                          size_t size);
};

}  // namespace platform::codecs
