// Split toning as a renderer runs it: a 24-megapixel picture through the filter into a BGRA
// buffer, against the same render without the filter; and what building the kernel and running
// it once over a small picture costs, cold (a source no compiler cache has seen) and warm (the
// same source again).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>

#include "common/RendererUtilities.h"
#include "common/SplitToningFilter.h"
#include "platform/coreimage/CIColorKernel.h"
#include "platform/coreimage/CIVector.h"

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

void render(benchmark::State& state, bool tinted, int gammaCorrected) {
  const platform::CIImageRef image = picture();
  const auto context = lumetra::RendererUtilities::ciContext_srgbOutputSpace();
  const auto output =
      lumetra::RendererUtilities::pixelBufferForWidth(kWidth, kHeight, platform::kCVPixelFormatType_32BGRA);
  lumetra::SplitToningFilter filter;
  filter.setDefaults();
  filter.setValue(image, platform::kCIInputImageKey);
  filter.setValue(platform::Value::integer(gammaCorrected), "inputImageIsGammaCorrected");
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
  // The device finishes building a kernel on its first run; that belongs to the compile figures.
  context->render(filter.outputImage(), output);
  for (auto _ : state) {
    context->render(filter.outputImage(), output);
    benchmark::DoNotOptimize(output->baseAddress());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth * kHeight));
}

// The same image through a kernel that does nothing: what running any colour kernel costs.
void passThroughKernel(benchmark::State& state) {
  const auto kernels = platform::CIColorKernel::kernelsWithString(
      "colorkernel float4 passThrough(sample_t pixel) { return pixel; }");
  if (kernels.empty()) {
    state.SkipWithError("no colour kernels on this system");
    return;
  }
  const platform::CIImageRef image = picture();
  const auto context = lumetra::RendererUtilities::ciContext_srgbOutputSpace();
  const auto output =
      lumetra::RendererUtilities::pixelBufferForWidth(kWidth, kHeight, platform::kCVPixelFormatType_32BGRA);
  const platform::CIImageRef passed = kernels.front()->applyWithExtent(image->extent(), {image});
  context->render(passed, output);
  for (auto _ : state) {
    context->render(passed, output);
    benchmark::DoNotOptimize(output->baseAddress());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth * kHeight));
}
BENCHMARK(passThroughKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Linear-light input is encoded for the toning and decoded after; gamma-corrected input is not.
BENCHMARK_CAPTURE(render, split_toning_24mp_linear, true, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(render, split_toning_24mp_gamma_corrected, true, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(render, no_filter_24mp, false, 0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compiles `source` and runs it once over a small picture, since the device may finish building a
// kernel only when it first runs. False when it does not compile.
bool compileAndRun(const std::string& source, const platform::CIImageRef& image,
                   const platform::CVPixelBufferRef& output, const platform::CIContext& context) {
  const auto kernels = platform::CIColorKernel::kernelsWithString(source);
  if (kernels.empty())
    return false;
  const auto tone = platform::CIVector::vectorWithX(0.6, 0.4, 0.01);
  context.render(kernels.front()->applyWithExtent(image->extent(), {image, tone, tone, tone,
                                                                    platform::Value::real(0.5),
                                                                    platform::Value::integer(0)}),
                 output);
  return true;
}

void compile(benchmark::State& state, bool cold) {
  static std::atomic<int> variant{0};
  const std::string source = lumetra::SplitToningFilter::kernelSource();
  // A source that differs from every earlier one by an unused function (comments might be
  // dropped before compiling), so that no cache, in the process or on disk, has seen it.
  const std::string run = std::to_string(getpid()) + "_" + std::to_string(time(nullptr));
  const auto fresh = [&] {
    return source + "\nfloat unused_" + run + "_" + std::to_string(variant++) + "(float x) { return x; }\n";
  };
  platform::CVPixelBufferRef buffer;
  platform::CVPixelBufferCreate(platform::kCFAllocatorDefault, 64, 64, platform::kCVPixelFormatType_32BGRA,
                                nullptr, &buffer);
  const platform::CIImageRef image = platform::CIImage::imageWithCVPixelBuffer(buffer);
  const auto context = lumetra::RendererUtilities::ciContext_srgbOutputSpace();
  if (!compileAndRun(source, image, buffer, *context)) {
    state.SkipWithError("the kernel does not compile");
    return;
  }
  for (auto _ : state)
    compileAndRun(cold ? fresh() : source, image, buffer, *context);
}
BENCHMARK_CAPTURE(compile, cold, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(compile, warm, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unscrambling alone, which every process pays once before its first compile.
void kernelDescramble(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(lumetra::SplitToningFilter::kernelSource());
}
BENCHMARK(kernelDescramble);

}  // namespace
