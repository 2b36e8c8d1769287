#include "platform/coreimage/CIContext.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/base/Check.h"
#include "platform/coreimage/HalfFloat.h"
#include "platform/coreimage/HugePages.h"
#include "platform/coreimage/WorkingSpaceConverter.h"
#include "platform/dispatch/DispatchApply.h"
#include "platform/foundation/NSLog.h"

namespace platform {
namespace {

// Each band's floats take 16 bytes a pixel: bands of this many pixels keep a render's working
// memory to a few megabytes whatever the image's size.
constexpr size_t kBandPixels = size_t(1) << 17;
// Bands rendered at once. Rendering is one step of a run that has other work going on, and
// recipes read their inputs from memory, so more threads would mostly wait on each other.
constexpr size_t kRenderThreads = 2;

size_t bytesPerPixel(OSType pixelFormat) {
  return pixelFormat == kCVPixelFormatType_64RGBAHalf ? 8 : 4;
}

}  // namespace

std::shared_ptr<CIContext> CIContext::contextWithOptions(const CFAttributeDictionary& options) {
  CGColorSpaceRef outputColorSpace = CGColorSpace::sRGB();
  const auto found = options.find(kCIContextOutputColorSpace);
  if (found != options.end()) {
    const auto* space = std::get_if<CGColorSpaceRef>(&found->second);
    if (space != nullptr && *space)
      outputColorSpace = *space;
    else
      NSLog("The output colour space of a context is not a colour space; using sRGB");
  }
  return std::make_shared<CIContext>(std::move(outputColorSpace));
}

void CIContext::render(const CIImageRef& image, const CVPixelBufferRef& buffer) const {
  LX_CHECK(image != nullptr && buffer != nullptr);
  const OSType format = buffer->pixelFormatType();
  LX_CHECK(format == kCVPixelFormatType_32BGRA || format == kCVPixelFormatType_64RGBAHalf);
  const size_t width = buffer->width();
  const size_t height = buffer->height();
  const size_t rowBytes = width * bytesPerPixel(format);
  LX_CHECK(buffer->bytesPerRow() >= rowBytes);

  // Bands are written to scratch rows first: the buffer changes only once every band has
  // rendered, and an image that reads this very buffer reads it unchanged throughout.
  std::unique_ptr<uint8_t[]> scratch;
  try {
    scratch = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * height);
    HugePages::adviseFor(scratch.get(), rowBytes * height);
  } catch (const std::bad_alloc&) {
    NSLog("An image could not be rendered: no memory for %zu × %zu pixels", width, height);
    return;
  }

  const std::shared_ptr<const WorkingSpaceConverter> converter =
      WorkingSpaceConverter::forColorSpace(m_outputColorSpace);
  const ImageRecipe& recipe = *image->recipe();
  const size_t bandRows = std::clamp<size_t>(kBandPixels / width, 1, height);
  const size_t bandCount = (height + bandRows - 1) / bandRows;
  std::atomic<size_t> nextBand{0};
  std::atomic<bool> failed{false};

  // Each worker takes the next band not yet taken, into floats of its own.
  const size_t workers = std::min(kRenderThreads, bandCount);
  DispatchApply::apply(workers, workers, [&](size_t) {
    std::unique_ptr<float[]> pixels;
    try {
      pixels = std::make_unique_for_overwrite<float[]>(width * bandRows * 4);
      HugePages::adviseFor(pixels.get(), width * bandRows * 4 * sizeof(float));
    } catch (const std::bad_alloc&) {
      failed = true;
      return;
    }
    for (size_t band = nextBand++; band < bandCount && !failed.load(); band = nextBand++) {
      // Buffer rows run top to bottom, the image's y bottom to top.
      const size_t firstRow = band * bandRows;
      const size_t rows = std::min(bandRows, height - firstRow);
      const PixelRegion region{0, int64_t(height - firstRow - rows), int64_t(width), int64_t(rows)};
      if (!recipe.render(region, pixels.get())) {
        failed = true;
        return;
      }
      if (format == kCVPixelFormatType_64RGBAHalf)
        converter->fromWorking(pixels.get(), width * rows);
      for (size_t k = 0; k < rows; ++k) {
        const float* source = pixels.get() + (rows - 1 - k) * width * 4;
        uint8_t* row = scratch.get() + (firstRow + k) * rowBytes;
        if (format == kCVPixelFormatType_32BGRA) {
          converter->fromWorkingToBGRA8(source, row, width);
        } else {
          for (size_t i = 0; i < width * 4; ++i) {
            const uint16_t half = HalfFloat::fromFloat(source[i]);
            std::memcpy(row + i * 2, &half, 2);
          }
        }
      }
    }
  });

  if (failed) {
    NSLog("An image could not be rendered; the pixel buffer is left as it was");
    return;
  }
  for (size_t row = 0; row < height; ++row)
    std::memcpy(buffer->baseAddress() + row * buffer->bytesPerRow(), scratch.get() + row * rowBytes, rowBytes);
}

}  // namespace platform
