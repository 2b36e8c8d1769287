/*
 * Renders a pixel buffer into working-space floats, one row at a time. The part of the region that
 * the buffer covers is worked out first; each of its rows is then found in memory, read in the
 * buffer's format and passed through the converter chosen at construction.
 */
#include "platform/coreimage/PixelBufferRecipe.h"

#include <cstring>

#include "platform/base/Check.h"
#include "platform/coreimage/HalfFloat.h"
#include "platform/coreimage/PixelRegions.h"
#include "platform/coreimage/WorkingSpaceConverter.h"

namespace platform {

// The converter is looked up from m_buffer, as the parameter has been moved from by then; this
// relies on m_buffer being declared first.
PixelBufferRecipe::PixelBufferRecipe(CVPixelBufferRef buffer)
    : m_buffer(std::move(buffer)), m_converter(WorkingSpaceConverter::forColorSpace(m_buffer->colorSpace())) {}

CGRect PixelBufferRecipe::extent() const {
  return CGRectMake(0, 0, double(m_buffer->width()), double(m_buffer->height()));
}

bool PixelBufferRecipe::render(const PixelRegion& region, float* out) const {
  const PixelRegion covered = PixelRegions::intersection(region, PixelRegions::covering(extent()));
  if (covered != region)
    PixelRegions::clear(region, out);
  if (PixelRegions::isEmpty(covered))
    return true;
  const CVPixelBuffer& buffer = *m_buffer;
  const int64_t bottomRow = int64_t(buffer.height()) - 1;
  const size_t count = size_t(covered.width);
  for (int64_t y = covered.y; y < covered.y + covered.height; ++y) {
    // Memory starts with the top row while y points up: in a buffer 100 rows high, y = 0 reads row
    // 99.
    const uint8_t* row = buffer.baseAddress() + size_t(bottomRow - y) * buffer.bytesPerRow();
    float* pixels = PixelRegions::pixelAt(out, region, covered.x, y);
    switch (buffer.pixelFormatType()) {
      case kCVPixelFormatType_32BGRA:
        m_converter->toWorkingFromBGRA8(row + size_t(covered.x) * 4, pixels, count);
        break;
      case kCVPixelFormatType_64RGBAHalf: {
        const uint8_t* halves = row + size_t(covered.x) * 8;
        for (size_t i = 0; i < count * 4; ++i) {
          uint16_t half;
          std::memcpy(&half, halves + i * 2, 2);
          pixels[i] = HalfFloat::toFloat(half);
        }
        m_converter->toWorking(pixels, count);
        break;
      }
      default:
        LX_CHECK(false && "a pixel buffer of a format that cannot be made");
    }
  }
  return true;
}

}  // namespace platform
