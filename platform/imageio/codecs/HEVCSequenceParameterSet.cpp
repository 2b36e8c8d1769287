#include "platform/imageio/codecs/HEVCSequenceParameterSet.h"

#include <vector>

namespace platform::codecs {
namespace {

// Reads the bits of a NAL unit's payload, its emulation prevention bytes already taken out.
// Reading past the end sets `failed` and yields zeros, so a cut-short unit is told once at the end.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

  uint32_t bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (m_position >= m_bytes.size() * 8) {
        m_failed = true;
        return 0;
      }
      value = value << 1 | ((m_bytes[m_position / 8] >> (7 - m_position % 8)) & 1);
      ++m_position;
    }
    return value;
  }

  void skip(size_t count) {
    m_position += count;
    if (m_position > m_bytes.size() * 8)
      m_failed = true;
  }

  // An unsigned Exp-Golomb code. No field this reads needs more than 32 bits, so a longer run
  // of zeros is broken data rather than a large number.
  uint32_t unsignedGolomb() {
    int zeros = 0;
    while (!m_failed && bits(1) == 0) {
      if (++zeros > 31) {
        m_failed = true;
        return 0;
      }
    }
    return uint32_t((uint64_t{1} << zeros) - 1 + bits(zeros));
  }

  bool failed() const { return m_failed; }

 private:
  const std::vector<uint8_t>& m_bytes;
  size_t m_position = 0;
  bool m_failed = false;
};

// The profile, tier and level fields, whose size depends on the sub-layers they describe.
void skipProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1) {
  reader.skip(96);  // general profile, compatibility flags, constraint flags and level
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = reader.bits(1);
    levelPresent[i] = reader.bits(1);
  }
  if (maxSubLayersMinus1 > 0)
    reader.skip(2 * (8 - maxSubLayersMinus1));
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i)
    reader.skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
}

}  // namespace

std::optional<HEVCSequenceParameterSet> HEVCSequenceParameterSet::parse(const uint8_t* nal,
                                                                        size_t size) {
  if (size < 3 || ((nal[0] >> 1) & 0x3f) != kNALUnitType)
    return std::nullopt;
  // The fields needed lie in the first few dozen bytes; more is never read.
  std::vector<uint8_t> payload;
  int zeros = 0;
  for (size_t i = 2; i < size && payload.size() < 256; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    payload.push_back(nal[i]);
  }
  BitReader reader(payload);
  reader.skip(4);  // video parameter set
  const uint32_t maxSubLayersMinus1 = reader.bits(3);
  reader.skip(1);
  if (maxSubLayersMinus1 > 6)
    return std::nullopt;
  skipProfileTierLevel(reader, maxSubLayersMinus1);
  reader.unsignedGolomb();  // its own identifier
  const uint32_t chromaFormat = reader.unsignedGolomb();
  bool separatePlanes = false;
  if (chromaFormat == 3)
    separatePlanes = reader.bits(1);
  HEVCSequenceParameterSet sps;
  sps.codedWidth = reader.unsignedGolomb();
  sps.codedHeight = reader.unsignedGolomb();
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (reader.bits(1)) {
    left = reader.unsignedGolomb();
    right = reader.unsignedGolomb();
    top = reader.unsignedGolomb();
    bottom = reader.unsignedGolomb();
  }
  if (reader.failed() || chromaFormat > 3 || sps.codedWidth == 0 || sps.codedHeight == 0)
    return std::nullopt;
  // The window counts in chroma samples.
  const bool subsampledAcross = !separatePlanes && (chromaFormat == 1 || chromaFormat == 2);
  const bool subsampledDown = !separatePlanes && chromaFormat == 1;
  const uint64_t cropWidth = (left + right) << (subsampledAcross ? 1 : 0);
  const uint64_t cropHeight = (top + bottom) << (subsampledDown ? 1 : 0);
  if (cropWidth >= sps.codedWidth || cropHeight >= sps.codedHeight)
    return std::nullopt;
  sps.width = uint32_t(sps.codedWidth - cropWidth);
  sps.height = uint32_t(sps.codedHeight - cropHeight);
  return sps;
}

std::optional<HEVCSequenceParameterSet> HEVCSequenceParameterSet::fromDecoderConfiguration(
    const uint8_t* record,
    size_t size) {
  // 22 bytes of profile and format fields, then arrays of NAL units grouped by type.
  if (size < 23)
    return std::nullopt;
  size_t offset = 23;
  const int arrays = record[22];
  for (int a = 0; a < arrays; ++a) {
    if (size - offset < 3)
      return std::nullopt;
    const int type = record[offset] & 0x3f;
    const int count = record[offset + 1] << 8 | record[offset + 2];
    offset += 3;
    for (int n = 0; n < count; ++n) {
      if (size - offset < 2)
        return std::nullopt;
      const size_t length = size_t(record[offset] << 8 | record[offset + 1]);
      offset += 2;
      if (length > size - offset)
        return std::nullopt;
      if (type == kNALUnitType)
        return parse(record + offset, length);
      offset += length;
    }
  }
  return std::nullopt;
}

}  // namespace platform::codecs
