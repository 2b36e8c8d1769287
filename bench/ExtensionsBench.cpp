// What the common library's text and picture extensions cost: reversing a megabyte of mixed text
// by user-perceived characters (and a short text, for the cost of a call), and tinting a
// 1024 × 1024 picture on screens of scale 1 (no resampling) and 2 (the picture enlarged to the
// screen's pixels).
#include <benchmark/benchmark.h>

#include <string>

#include "common/extensions/NSString+LXExtension.h"
#include "common/extensions/UIImage+TintCategory.h"
#include "platform/imageio/CGImage.h"
#include "platform/ui/UIScreen.h"

namespace {

using namespace platform;

// About 1 MB of Latin text with combining accents, CJK, emoji with skin tones and flags.
std::string megabyteOfText() {
  const std::string chunk =
      "Caf\xC3\xA9 cre\xCC\x80me \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD "
      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 photo_0042.dng ";
  std::string text;
  while (text.size() < (1u << 20))
    text += chunk;
  return text;
}

void BM_ReverseText(benchmark::State& state) {
  const std::string text = megabyteOfText();
  for (auto _ : state)
    benchmark::DoNotOptimize(lumetra::LXExtension::reversed(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReverseText)->Unit(benchmark::kMillisecond);

// A file name's worth: what one call costs beyond the characters it walks.
void BM_ReverseShortText(benchmark::State& state) {
  const std::string text = "IMG_0042 caf\xC3\xA9.dng";
  for (auto _ : state)
    benchmark::DoNotOptimize(lumetra::LXExtension::reversed(text));
}
BENCHMARK(BM_ReverseShortText);

// A disc of opaque grey on transparency, `side` pixels square.
UIImage disc(size_t side) {
  Bytes pixels(side * side * 4, 0);
  const double radius = double(side) / 2;
  for (size_t y = 0; y < side; ++y) {
    for (size_t x = 0; x < side; ++x) {
      const double dx = double(x) + 0.5 - radius, dy = double(y) + 0.5 - radius;
      if (dx * dx + dy * dy < radius * radius) {
        uint8_t* pixel = pixels.data() + (y * side + x) * 4;
        pixel[0] = pixel[1] = pixel[2] = 128;
        pixel[3] = 255;
      }
    }
  }
  return UIImage(CGImage::create(side, side, CGImage::PixelFormat::RGBA8Premultiplied,
                                 std::move(pixels), CGColorSpace::sRGB()));
}

void BM_TintImage(benchmark::State& state) {
  const UIImage image = disc(1024);
  const double scale = UIScreen::mainScreen()->scale();
  UIScreen::mainScreen()->setScale(static_cast<double>(state.range(0)));
  const UIColor color = UIColor::colorWithRed(0.2, 0.5, 0.9, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        lumetra::TintCategory::tintedImageWithColor(image, color, kCGBlendModeMultiply, true));
  UIScreen::mainScreen()->setScale(scale);
}
BENCHMARK(BM_TintImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
