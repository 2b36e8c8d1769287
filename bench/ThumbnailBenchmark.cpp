// The pipeline's preview, as the import queue makes it (900 pixels, no fill), per input format.
// Inputs come from bench/make-inputs.sh; LUMETRA_BENCH_INPUTS points elsewhere if needed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pipeline/Thumbnails.h"

namespace {

constexpr int64_t kPreviewSize = 900;

std::string inputPath(const char* file) {
  // The environment variable wins over the compile-time macro of the same name. Only an unset one
  // falls back: set but empty, it gives paths from the root, such as "/photo-12mp.heic".
  const char* folder = std::getenv("LUMETRA_BENCH_INPUTS");
  return std::string(folder ? folder : LUMETRA_BENCH_INPUTS) + "/" + file;
}

void thumbnail(benchmark::State& state, const char* file) {
  const std::string path = inputPath(file);
  // A missing input skips this one format with a hint and leaves the others to run.
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("missing " + path + ": run bench/make-inputs.sh").c_str());
    return;
  }
  const auto url = platform::NSURL::fileURLWithPath(path);
  for (auto _ : state) {
    // The preview is made anew in each pass, so its whole cost is timed, while the file check and
    // the URL stay outside the loop. The test below also guards the later dereference of
    // cgImage().
    const auto preview = lumetra::thumbnailImageForURL(url, kPreviewSize, false);
    if (!preview || !preview->cgImage()) {
      state.SkipWithError("no preview");
      return;
    }
    benchmark::DoNotOptimize(preview->cgImage()->data().data());
  }
}

BENCHMARK_CAPTURE(thumbnail, baseline_jpeg_12mp, "baseline-12mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, progressive_jpeg_18mp, "progressive-18mp.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, dng_preview1024, "raw-preview1024.dng")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, dng_full_preview, "raw-fullpreview.dng")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, png_2268x1512, "photo-2268x1512.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, heic_12mp, "photo-12mp.heic")->Unit(benchmark::kMillisecond);

}  // namespace
