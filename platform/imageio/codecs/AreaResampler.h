#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::codecs {

// Shrinks a picture that arrives row by row: every output pixel is the average of the source area
// it covers, weighted by how much of each source pixel falls inside. That is the sharpest filter
// that cannot alias or ring when shrinking, and it costs one multiply-add per source value. It
// keeps only one row of sums per output row in flight, so memory follows the output width.
class AreaResampler {
 public:
  // Each finished output row, outputWidth × channels bytes, is appended to `output`. Sizes must
  // not grow.
  AreaResampler(uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth,
                uint32_t outputHeight, int channels, std::vector<uint8_t>& output);

  // Rows come top to bottom, inputWidth × channels bytes each, alpha (if any) premultiplied.
  void pushRow(const uint8_t* row);

 private:
  // The input columns under one output column: whole ones in the middle, which all weigh the
  // same, and a partly covered one at each end.
  struct Span {
    uint32_t first;
    uint32_t count;
    float firstWeight;
    float lastWeight;
  };
  template <int Channels>
  void shrinkRow(const uint8_t* row);
  void emitRow();

  uint32_t m_inputHeight;
  uint32_t m_outputHeight;
  int m_channels;
  std::vector<uint8_t>& m_output;
  std::vector<Span> m_spans;      // per output column
  float m_wholeWeight;            // of an input column wholly inside an output column
  std::vector<float> m_shrunk;    // the current input row, shrunk horizontally
  std::vector<float> m_sums;      // the output row being gathered
  uint32_t m_inputRow = 0;
  uint32_t m_outputRow = 0;
};

}  // namespace platform::codecs
