/*
 * Collects decoded rows into one tightly packed 8-bit bitmap, converting alpha and channel count
 * on the way. begin() must succeed first: it fixes the pixel format, the output size and the
 * buffers that pushRow() then fills, one input row per call from the top. When the picture has to
 * shrink, converted rows pass through m_row into the resampler, otherwise they are written
 * straight to the end of m_pixels. Only when every row has arrived do takePixels() and makeImage()
 * give the result.
 */
#include "platform/imageio/codecs/BitmapBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imageio/codecs/DecodeLimits.h"

namespace platform::codecs {
namespace {

inline uint8_t premultiply(uint8_t value, uint8_t alpha) {
  // Adding 127 rounds to the nearest value instead of down: 100 at alpha 127 is 12700, plus 127 is
  // 12827, and divided by 255 gives 50, where plain division gives 49.
  return static_cast<uint8_t>((value * alpha + 127) / 255);
}

// Converts one row from the decoder's layout to the bitmap's. Dropping alpha from premultiplied
// values shows the picture over black, as the platform does when alpha cannot be kept.
void convertRow(const uint8_t* in, uint8_t* out, uint32_t width, RowLayout layout,
                CGImage::PixelFormat format) {
  const bool outAlpha = format == CGImage::PixelFormat::RGBA8Premultiplied;
  switch (layout) {
    case RowLayout::RGB:
      if (!outAlpha) {
        std::memcpy(out, in, size_t{width} * 3);
        return;
      }
      for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
      return;
    case RowLayout::RGBA:
      for (uint32_t x = 0; x < width; ++x, in += 4) {
        const uint8_t a = in[3];
        *out++ = premultiply(in[0], a);
        *out++ = premultiply(in[1], a);
        *out++ = premultiply(in[2], a);
        if (outAlpha)
          *out++ = a;
      }
      return;
    case RowLayout::RGBAPremultiplied:
      if (outAlpha) {
        std::memcpy(out, in, size_t{width} * 4);
        return;
      }
      for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
      return;
  }
}

}  // namespace

BitmapBuilder::BitmapBuilder(uint32_t maxPixelSize, std::optional<CGImage::PixelFormat> format)
    : m_maxPixelSize(maxPixelSize), m_requestedFormat(format) {}

bool BitmapBuilder::begin(uint32_t width, uint32_t height, RowLayout layout) {
  if (m_began || !pixelCountAllowed(width, height))
    return false;
  m_layout = layout;
  m_format = m_requestedFormat.value_or(layout == RowLayout::RGB
                                            ? CGImage::PixelFormat::RGB8
                                            : CGImage::PixelFormat::RGBA8Premultiplied);
  m_inputWidth = width;
  m_inputHeight = height;
  m_width = width;
  m_height = height;
  const uint32_t longSide = std::max(width, height);
  if (m_maxPixelSize > 0 && longSide > m_maxPixelSize) {
    const double scale = double(m_maxPixelSize) / longSide;
    const auto shrink = [&](uint32_t side) {
      // The longer side lands exactly on the limit, free of rounding, and the shorter never
      // reaches 0. With a limit of 100, 5000 × 2 scales by 0.02, so the 2 rounds to 0 and is
      // raised to 1.
      return side == longSide ? m_maxPixelSize
                              : std::clamp<uint32_t>(uint32_t(std::lround(side * scale)), 1, side);
    };
    m_width = shrink(width);
    m_height = shrink(height);
  }
  const int channels = m_format == CGImage::PixelFormat::RGB8 ? 3 : 4;
  // Tested on the shrunken size and in 64 bits, so the product cannot wrap. Returning here leaves
  // m_began false, and later rows are ignored.
  if (uint64_t{m_width} * m_height * channels > kMaxBitmapBytes)
    return false;
  // Reserved, not filled: memory is touched only as decoded rows arrive, so a file that claims
  // a large picture but holds little data never costs what it claims.
  m_pixels.reserve(size_t{m_width} * m_height * channels);
  m_row.resize(size_t{width} * channels);
  if (m_width != width || m_height != height) {
    m_resampler = std::make_unique<AreaResampler>(width, height, m_width, m_height, channels,
                                                  m_pixels);
  }
  m_began = true;
  return true;
}

void BitmapBuilder::pushRow(const uint8_t* row) {
  // Surplus rows are dropped, so the count never passes the height and complete() can test for
  // equality.
  if (!m_began || m_rowsReceived >= m_inputHeight)
    return;
  if (m_resampler) {
    convertRow(row, m_row.data(), m_inputWidth, m_layout, m_format);
    m_resampler->pushRow(m_row.data());
  } else {
    const size_t start = m_pixels.size();
    // m_row has the length of one output row here, as nothing is scaled, so growth stays within
    // what begin() reserved.
    m_pixels.resize(start + m_row.size());
    convertRow(row, m_pixels.data() + start, m_inputWidth, m_layout, m_format);
  }
  ++m_rowsReceived;
}

CGImageRef BitmapBuilder::makeImage() {
  std::optional<Bytes> pixels = takePixels();
  if (!pixels)
    return nullptr;
  return CGImage::create(m_width, m_height, m_format, std::move(*pixels),
                         CGColorSpace::createWithICCProfile(std::move(m_iccProfile)));
}

std::optional<Bytes> BitmapBuilder::takePixels() {
  if (!complete())
    return std::nullopt;
  // The resampler was built on m_pixels, so it goes before the buffer is moved out.
  m_resampler.reset();
  return std::move(m_pixels);
}

}  // namespace platform::codecs
