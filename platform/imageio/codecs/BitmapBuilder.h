#pragma once

#include <memory>
#include <optional>

#include "platform/imageio/CGImage.h"
#include "platform/imageio/codecs/AreaResampler.h"
#include "platform/imageio/codecs/RowSink.h"

namespace platform::codecs {

// The sink that turns decoded rows into a bitmap: premultiplies alpha, shrinks to fit
// `maxPixelSize` on the longer side (0: keep the size; never enlarges), and refuses pictures
// whose decode or result would be too large.
class BitmapBuilder final : public RowSink {
 public:
  explicit BitmapBuilder(uint32_t maxPixelSize,
                         std::optional<CGImage::PixelFormat> format = std::nullopt);

  bool begin(uint32_t width, uint32_t height, RowLayout layout) override;
  void setICCProfile(Bytes profile) override { m_iccProfile = std::move(profile); }
  void pushRow(const uint8_t* row) override;

  // Whether every promised row arrived.
  bool complete() const { return m_began && m_rowsReceived == m_inputHeight; }
  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }
  // The bitmap; nothing unless complete.
  CGImageRef makeImage();
  [[nodiscard]] std::optional<Bytes> takePixels();

 private:
  uint32_t m_maxPixelSize;
  std::optional<CGImage::PixelFormat> m_requestedFormat;
  CGImage::PixelFormat m_format = CGImage::PixelFormat::RGB8;
  RowLayout m_layout = RowLayout::RGB;
  bool m_began = false;
  uint32_t m_inputWidth = 0;
  uint32_t m_inputHeight = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_rowsReceived = 0;
  Bytes m_pixels;
  Bytes m_row;  // one input row in the output's layout
  std::unique_ptr<AreaResampler> m_resampler;
  Bytes m_iccProfile;
};

}  // namespace platform::codecs
