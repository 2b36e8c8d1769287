#include "platform/imageio/codecs/AreaResampler.h"

#include <algorithm>

#include "platform/base/Check.h"

namespace platform::codecs {

// Positions are kept as whole numbers: input pixel i spans [i × out, (i + 1) × out) and output
// pixel o spans [o × in, (o + 1) × in) on a common scale, so coverage is exact and every input
// pixel is shared out completely.
AreaResampler::AreaResampler(uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth,
                             uint32_t outputHeight, int channels, std::vector<uint8_t>& output)
    : m_inputHeight(inputHeight),
      m_outputHeight(outputHeight),
      m_channels(channels),
      m_output(output),
      m_wholeWeight(float(outputWidth) / float(inputWidth)) {
  LX_CHECK(outputWidth > 0 && outputHeight > 0);
  LX_CHECK(outputWidth <= inputWidth && outputHeight <= inputHeight);
  LX_CHECK(channels == 3 || channels == 4);
  m_spans.reserve(outputWidth);
  const uint64_t in = inputWidth;
  const uint64_t out = outputWidth;
  for (uint64_t o = 0; o < out; ++o) {
    const uint64_t begin = o * in;
    const uint64_t end = begin + in;
    const auto first = static_cast<uint32_t>(begin / out);
    const auto last = static_cast<uint32_t>((end - 1) / out);
    const auto weight = [&](uint64_t i) {
      const uint64_t covered = std::min(end, (i + 1) * out) - std::max(begin, i * out);
      return static_cast<float>(covered) / static_cast<float>(in);
    };
    m_spans.push_back({first, last - first + 1, weight(first), weight(last)});
  }
  m_shrunk.assign(size_t{outputWidth} * channels, 0.f);
  m_sums.assign(size_t{outputWidth} * channels, 0.f);
}

template <int Channels>
void AreaResampler::shrinkRow(const uint8_t* row) {
  float* out = m_shrunk.data();
  for (const Span& span : m_spans) {
    const uint8_t* first = row + size_t{span.first} * Channels;
    if (span.count == 1) {
      for (int c = 0; c < Channels; ++c)
        *out++ = span.firstWeight * first[c];
      continue;
    }
    // Whole columns are summed as integers and weighed once.
    uint32_t whole[Channels] = {};
    const uint8_t* in = first + Channels;
    for (uint32_t i = 2; i < span.count; ++i, in += Channels) {
      for (int c = 0; c < Channels; ++c)
        whole[c] += in[c];
    }
    for (int c = 0; c < Channels; ++c)
      *out++ = span.firstWeight * first[c] + m_wholeWeight * float(whole[c]) +
               span.lastWeight * in[c];
  }
}

void AreaResampler::pushRow(const uint8_t* row) {
  if (m_outputRow >= m_outputHeight)
    return;
  if (m_channels == 3)
    shrinkRow<3>(row);
  else
    shrinkRow<4>(row);

  // Share this input row out over the output rows it overlaps (one, or two at a boundary).
  const uint64_t in = m_inputHeight;
  const uint64_t out = m_outputHeight;
  const uint64_t rowBegin = uint64_t{m_inputRow} * out;
  const uint64_t rowEnd = rowBegin + out;
  ++m_inputRow;
  uint64_t position = rowBegin;
  while (position < rowEnd && m_outputRow < m_outputHeight) {
    const uint64_t outputEnd = uint64_t{m_outputRow + 1} * in;
    const uint64_t until = std::min(rowEnd, outputEnd);
    const float weight = static_cast<float>(until - position) / static_cast<float>(in);
    for (size_t i = 0; i < m_sums.size(); ++i)
      m_sums[i] += weight * m_shrunk[i];
    position = until;
    if (until == outputEnd)
      emitRow();
  }
}

void AreaResampler::emitRow() {
  const size_t start = m_output.size();
  m_output.resize(start + m_sums.size());
  uint8_t* out = m_output.data() + start;
  for (size_t i = 0; i < m_sums.size(); ++i)
    out[i] = static_cast<uint8_t>(std::clamp(m_sums[i] + 0.5f, 0.f, 255.f));
  std::fill(m_sums.begin(), m_sums.end(), 0.f);
  ++m_outputRow;
}

}  // namespace platform::codecs
