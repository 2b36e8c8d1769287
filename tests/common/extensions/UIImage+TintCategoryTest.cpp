/*
 * Checks the making of one-coloured images and the tinting of pictures by comparing raw
 * premultiplied RGBA bytes. Small pictures are built pixel by pixel, passed to the functions under
 * test, and the result is taken apart into pixels again. The scale of the main screen is shared
 * state that sets the pixel size of tinted images, so the fixture fixes it at 1 before each test
 * and puts the former value back afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/extensions/UIImage+TintCategory.h"
#include "platform/imageio/CGImage.h"
#include "platform/testing/RecordingLog.h"
#include "platform/ui/UIScreen.h"

namespace {

using namespace lumetra::TintCategory;
using namespace platform;
using Pixel = std::array<uint8_t, 4>;

const Pixel kClear = {0, 0, 0, 0};

std::vector<Pixel> pixelsOf(const UIImage& image) {
  const CGImageRef& bitmap = image.CGImage();
  EXPECT_TRUE(bitmap->hasAlpha());
  const auto data = bitmap->data();
  std::vector<Pixel> pixels;
  // Four bytes make a pixel, row after row, so pixel (x, y) ends up at index y × width + x.
  for (size_t i = 0; i + 3 < data.size(); i += 4)
    pixels.push_back({data[i], data[i + 1], data[i + 2], data[i + 3]});
  return pixels;
}

// A picture of `width` pixels a row, transparent but where `shape` gives a pixel.
UIImage picture(size_t width,
                size_t height,
                const std::vector<std::pair<size_t, Pixel>>& shape,
                double scale = 1) {
  // All zero bytes are transparent pixels. Indices in `shape` count pixels, must be below width ×
  // height, and their colours must already be multiplied by alpha.
  Bytes bytes(width * height * 4, 0);
  for (const auto& [index, pixel] : shape)
    std::copy(pixel.begin(), pixel.end(), bytes.begin() + index * 4);
  return UIImage(CGImage::create(width, height, CGImage::PixelFormat::RGBA8Premultiplied, bytes,
                                 CGColorSpace::sRGB()),
                 UIImageOrientation::Up, scale);
}

class TintCategoryTest : public ::testing::Test {
 protected:
  void SetUp() override { UIScreen::mainScreen()->setScale(1); }
  void TearDown() override { UIScreen::mainScreen()->setScale(m_scale); }

 private:
  // Read while the fixture is constructed, before SetUp changes the scale, so it holds the value
  // to restore.
  double m_scale = UIScreen::mainScreen()->scale();
};

TEST_F(TintCategoryTest, ImageFromColorIsFilledPremultipliedAtScaleOne) {
  // A screen scale other than 1 shows that imageFromColor does not follow it: 3 × 2 points remain
  // 6 pixels.
  UIScreen::mainScreen()->setScale(2);
  const auto image = imageFromColor(UIColor::colorWithRed(1, 0.5, 0, 1), {3, 2});
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (CGSize{3, 2}));
  EXPECT_EQ(image->scale(), 1);
  // Half of 255 is 127.5, rounded up to 128.
  EXPECT_EQ(pixelsOf(*image), std::vector<Pixel>(6, Pixel{255, 128, 0, 255}));

  const auto dot = imageFromColor(UIColor::colorWithRed(0, 0, 1, 0.5));
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->size(), (CGSize{1, 1}));
  // Premultiplied: blue 1 × 0.5 gives the same 128 as the alpha.
  EXPECT_EQ(pixelsOf(*dot), std::vector<Pixel>{(Pixel{0, 0, 128, 128})});

  platform::testing::RecordingLog log;
  EXPECT_EQ(imageFromColor(UIColor::blackColor(), {0, 4}), nullptr);
}

TEST_F(TintCategoryTest, ATransparentImageStaysTransparentAtItsSize) {
  UIScreen::mainScreen()->setScale(2);
  const auto tinted = tintedImageWithColor(picture(4, 3, {}), UIColor::colorWithRed(1, 0, 0, 1));
  ASSERT_NE(tinted, nullptr);
  EXPECT_EQ(tinted->size(), (CGSize{4, 3}));
  // 4 × 3 points on a screen of scale 2 make 8 × 6 pixels.
  EXPECT_EQ(pixelsOf(*tinted), std::vector<Pixel>(8 * 6, kClear));
}

TEST_F(TintCategoryTest, TheColourLiesExactlyUnderTheShapeWeighedByItsAlpha) {
  // A 3 × 3 picture: an opaque white middle, a half-transparent grey pixel to its right.
  const UIImage shape = picture(3, 3, {{4, {255, 255, 255, 255}}, {5, {64, 64, 64, 128}}});
  const auto tinted = tintedImageWithColor(shape, UIColor::colorWithRed(0, 1, 0, 1));
  ASSERT_NE(tinted, nullptr);
  std::vector<Pixel> expected(9, kClear);
  expected[4] = {0, 255, 0, 255};
  // Alpha 128 scales the green from 255 to 128; the grey of the source leaves no trace in this
  // mode.
  expected[5] = {0, 128, 0, 128};
  EXPECT_EQ(pixelsOf(*tinted), expected);
}

TEST_F(TintCategoryTest, TheBlendModeShadesTheShapeAndNothingSpillsOutsideIt) {
  const UIImage shape = picture(2, 1, {{0, {128, 128, 128, 255}}});
  const UIColor red = UIColor::colorWithRed(1, 0, 0, 1);
  const struct {
    CGBlendMode mode;
    Pixel shaded;
  } cases[] = {
      {kCGBlendModeMultiply, {128, 0, 0, 255}},
      {kCGBlendModeNormal, {128, 128, 128, 255}},
      {kCGBlendModeDestinationIn, {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    // Source and output pixels match one to one here, so the quality setting may not change
    // anything.
    for (const bool highQuality : {false, true}) {
      const auto tinted = tintedImageWithColor(shape, red, c.mode, highQuality);
      ASSERT_NE(tinted, nullptr);
      EXPECT_EQ(pixelsOf(*tinted), (std::vector<Pixel>{c.shaded, kClear})) << "mode " << c.mode;
    }
  }
}

TEST_F(TintCategoryTest, TheResultTakesTheScreenScaleAndHighQualityAveragesWhenShrinking) {
  // 6 × 6 pixels at scale 3 are 2 × 2 points: on a screen of scale 1 each output pixel covers
  // 3 × 3 of them. Only the one a plain resampler would pick is transparent.
  std::vector<std::pair<size_t, Pixel>> opaque;
  for (size_t i = 0; i < 36; ++i) {
    // Index 7 is row 1, column 1: the centre of the first 3 × 3 block.
    if (i != 7)
      opaque.push_back({i, {255, 255, 255, 255}});
  }
  const UIImage image = picture(6, 6, opaque, 3);
  const UIColor blue = UIColor::colorWithRed(0, 0, 1, 1);

  const auto fine = tintedImageWithColor(image, blue, kCGBlendModeDestinationIn, true);
  const auto plain = tintedImageWithColor(image, blue, kCGBlendModeDestinationIn, false);
  ASSERT_NE(fine, nullptr);
  ASSERT_NE(plain, nullptr);
  // 255 × 8 / 9 is 226.7, rounded to 227.
  EXPECT_EQ(pixelsOf(*fine)[0], (Pixel{0, 0, 227, 227}));  // 8 of 9 pixels opaque
  EXPECT_EQ(pixelsOf(*plain)[0], kClear);
  // The last block has no hole, so averaging leaves it fully opaque.
  EXPECT_EQ(pixelsOf(*fine)[3], (Pixel{0, 0, 255, 255}));

  // At scale 3 the 2 × 2 points are 6 × 6 pixels again, so nothing is resampled and the hole stays
  // at index 7.
  UIScreen::mainScreen()->setScale(3);
  const auto sharp = tintedImageWithColor(image, blue);
  ASSERT_NE(sharp, nullptr);
  EXPECT_EQ(sharp->scale(), 3);
  EXPECT_EQ(sharp->size(), (CGSize{2, 2}));
  std::vector<Pixel> expected(36, Pixel{0, 0, 255, 255});
  expected[7] = kClear;
  EXPECT_EQ(pixelsOf(*sharp), expected);
}

}  // namespace
