/*
 * Checks that NSCGImage takes its size, bounds and description from the bitmap it currently holds,
 * reads as 0 × 0 without one, and shares ownership of it only until it is replaced.
 */
#include "pipeline/NSCGImage.h"

#include <gtest/gtest.h>

#include <regex>

namespace lumetra {
namespace {

platform::CGImageRef bitmap(size_t width, size_t height) {
  return platform::CGImage::create(width, height, platform::CGImage::PixelFormat::RGB8,
                                   platform::Bytes(width * height * 3), nullptr);
}

TEST(NSCGImageTest, SizeAndBoundsFollowTheBitmapItHolds) {
  const auto image = NSCGImage::imageWithCGImage(bitmap(640, 480));
  EXPECT_EQ(image->size(), (platform::CGSize{640, 480}));
  EXPECT_EQ(image->bounds(), platform::CGRectMake(0, 0, 640, 480));
  EXPECT_TRUE(std::regex_match(image->description(),
                               std::regex(R"(NSCGImage \(0x[0-9a-f]+\) size = \(640\.000, 480\.000\))")))
      << image->description();

  image->setCGImage(nullptr);
  EXPECT_EQ(image->size(), (platform::CGSize{0, 0}));
  EXPECT_TRUE(image->description().ends_with("size = (0.000, 0.000)"));
}

TEST(NSCGImageTest, KeepsItsBitmapAliveAndGivesItUpWhenReplaced) {
  // Watches the bitmap without owning it. Once the inner block ends, the image is the sole owner,
  // so the pointer must still be live there and expire as soon as the 3 × 1 bitmap takes over.
  std::weak_ptr<const platform::CGImage> first;
  NSCGImage image(nullptr);
  {
    auto bitmap1 = bitmap(2, 2);
    first = bitmap1;
    image.setCGImage(std::move(bitmap1));
  }
  EXPECT_FALSE(first.expired());
  image.setCGImage(bitmap(3, 1));
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(image.size(), (platform::CGSize{3, 1}));
}

}  // namespace
}  // namespace lumetra
