/*
 * Checks applyOrientation on bitmaps small enough to read by eye: one test names each stored pixel
 * with a letter and compares whole rows as text, the other turns a two-pixel bitmap and compares
 * its format, colour space and exact bytes.
 */
#include "platform/imageio/codecs/Orientation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::codecs {
namespace {

// A 3 × 2 bitmap whose red channel names each pixel:  a b c
//                                                      d e f
CGImageRef letters() {
  Bytes pixels;
  for (char letter : std::string("abcdef"))
    pixels.insert(pixels.end(), {uint8_t(letter), 0, 0});
  return CGImage::create(3, 2, CGImage::PixelFormat::RGB8, std::move(pixels), nullptr);
}

// Rows separated by "/".
std::string layout(const CGImageRef& image) {
  std::string text;
  const auto data = image->data();
  for (size_t y = 0; y < image->height(); ++y) {
    if (y)
      text += '/';
    // Three bytes a pixel and no padding between rows: in a picture 3 wide, the red byte of pixel
    // (1, 1) is at (1 * 3 + 1) * 3 = 12.
    for (size_t x = 0; x < image->width(); ++x)
      text += char(data[(y * image->width() + x) * 3]);
  }
  return text;
}

TEST(OrientationTest, EachOrientationTurnsTheStoredPixelsUpright) {
  // 0 and 9 lie outside the EXIF range of 1 to 8 and leave the picture as stored. With 6 the first
  // column, read from the bottom, becomes the top row: "abc/def" gives "da/eb/fc", and 3 × 2
  // becomes 2 × 3.
  const std::pair<int, const char*> cases[] = {
      {0, "abc/def"},    {1, "abc/def"},    {2, "cba/fed"},  {3, "fed/cba"},
      {4, "def/abc"},    {5, "ad/be/cf"},   {6, "da/eb/fc"}, {7, "fc/eb/da"},
      {8, "cf/be/ad"},   {9, "abc/def"},
  };
  for (const auto& [orientation, expected] : cases)
    EXPECT_EQ(layout(applyOrientation(letters(), orientation)), expected) << orientation;
}

TEST(OrientationTest, KeepsFormatAndColourSpace) {
  Bytes profile(128, 0);
  std::memcpy(profile.data() + 16, "RGB ", 4);
  const auto space = CGColorSpace::createWithICCProfile(profile);
  // Were the profile's space equal to sRGB, the comparison below could not tell a kept space from
  // a replaced one.
  ASSERT_NE(space, CGColorSpace::sRGB());
  const CGImageRef image = CGImage::create(1, 2, CGImage::PixelFormat::RGBA8Premultiplied,
                                           Bytes{1, 2, 3, 4, 5, 6, 7, 8}, space);
  const CGImageRef turned = applyOrientation(image, 6);
  EXPECT_EQ(turned->width(), 2u);
  EXPECT_EQ(turned->pixelFormat(), CGImage::PixelFormat::RGBA8Premultiplied);
  EXPECT_EQ(turned->colorSpace(), space);
  // The lower pixel ends up on the left. Its four bytes move as one, so alpha stays with its
  // colours.
  EXPECT_EQ(Bytes(turned->data().begin(), turned->data().end()), (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace platform::codecs
