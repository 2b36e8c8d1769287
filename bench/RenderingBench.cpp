// Split toning as a renderer runs it: a 24-megapixel picture through the filter into a BGRA
// buffer, against the same render without the filter; and what building the kernel costs, cold
// (a source no compiler cache has seen) and warm (the same source again).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>

#include "common/RendererUtilities.h"
#include "common/SplitToningFilter.h"
#include "platform/coreimage/CIColorKernel.h"

namespace {

constexpr size_t kWidth = 6000;
constexpr size_t kHeight = 4000;

// A picture with every tone and some colour: brightness across, hue down.
platform::CIImageRef picture() {
  platform::CVPixelBufferRef buffer;
  platform::CVPixelBufferCreate(platform::kCFAllocatorDefault, kWidth, kHeight,
                                platform::kCVPixelFormatType_32BGRA, nullptr, &buffer);
  for (size_t y = 0; y < kHeight; ++y) {
    uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
    for (size_t x = 0; x < kWidth; ++x) {
      const auto level = static_cast<uint8_t>(x * 255 / kWidth);
      row[x * 4 + 0] = static_cast<uint8_t>(level * y / kHeight);
      row[x * 4 + 1] = level;
      row[x * 4 + 2] = static_cast<uint8_t>(level * (kHeight - y) / kHeight);
      row[x * 4 + 3] = 255;
    }
  }
  return platform::CIImage::imageWithCVPixelBuffer(buffer);
}

void render(benchmark::State& state, bool tinted) {
  const platform::CIImageRef image = picture();
  const auto context = lumetra::RendererUtilities::ciContext_srgbOutputSpace();
  const auto output =
      lumetra::RendererUtilities::pixelBufferForWidth(kWidth, kHeight, platform::kCVPixelFormatType_32BGRA);
  lumetra::SplitToningFilter filter;
  filter.setDefaults();
  filter.setValue(image, platform::kCIInputImageKey);
  filter.setValue(platform::Value::integer(0), "inputImageIsGammaCorrected");
  if (tinted) {
    filter.setValue(platform::Value::real(0.6), "inputShadowsHue");
    filter.setValue(platform::Value::real(0.4), "inputShadowsSat");
    filter.setValue(platform::Value::real(0.1), "inputHighlightsHue");
    filter.setValue(platform::Value::real(0.3), "inputHighlightsSat");
    filter.setValue(platform::Value::real(0.2), "inputOverallLuma");
  }
  if (tinted && filter.outputImage() == image) {
    state.SkipWithError("no split-toning kernel on this system");
    return;
  }
  for (auto _ : state) {
    context->render(filter.outputImage(), output);
    benchmark::DoNotOptimize(output->baseAddress());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth * kHeight));
}

BENCHMARK_CAPTURE(render, split_toning_24mp, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(render, no_filter_24mp, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// A source that differs from every earlier one only in a comment, so that no cache, in the
// process or on disk, has seen it: the full compile.
void kernelCompileCold(benchmark::State& state) {
  static std::atomic<int> variant{0};
  const std::string source = lumetra::SplitToningFilter::kernelSource();
  const std::string run = std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
  for (auto _ : state) {
    const std::string fresh = source + "\n// " + run + "-" + std::to_string(variant++) + "\n";
    if (platform::CIColorKernel::kernelsWithString(fresh).empty()) {
      state.SkipWithError("the kernel does not compile");
      return;
    }
  }
}
BENCHMARK(kernelCompileCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void kernelCompileWarm(benchmark::State& state) {
  const std::string source = lumetra::SplitToningFilter::kernelSource();
  if (platform::CIColorKernel::kernelsWithString(source).empty()) {
    state.SkipWithError("the kernel does not compile");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::CIColorKernel::kernelsWithString(source));
}
BENCHMARK(kernelCompileWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unscrambling alone, which every process pays once before its first compile.
void kernelDescramble(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(lumetra::SplitToningFilter::kernelSource());
}
BENCHMARK(kernelDescramble);

}  // namespace
