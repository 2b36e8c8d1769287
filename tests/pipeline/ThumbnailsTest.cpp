#include "pipeline/Thumbnails.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/imageio/ImageTestSupport.h"

namespace lumetra {
namespace {

using imagetest::corners;
using imagetest::fixtureURL;
using imagetest::TemporaryDirectory;
using platform::CGSize;

TEST(ThumbnailsTest, ThreeOutcomes) {
  TemporaryDirectory folder;
  // JPEG content under a GoPro RAW name: skipped by its name before the file is read.
  std::filesystem::copy_file(imagetest::fixture("exif-thumbnail-orientation6.jpg"),
                             folder.path("GOPR0001.GPR"));
  folder.write("notes.jpg", "no picture in here");

  EXPECT_EQ(thumbnailImageForURL(std::nullopt, 900, false), nullptr);
  EXPECT_EQ(thumbnailImageForURL(folder.url("GOPR0001.GPR"), 900, false), nullptr);
  EXPECT_EQ(thumbnailImageForURL(folder.url("missing.jpg"), 900, false), nullptr);
  EXPECT_EQ(thumbnailImageForImageSource(nullptr, 900, false), nullptr);

  const auto empty = thumbnailImageForURL(folder.url("notes.jpg"), 900, false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->cgImage(), nullptr);
  EXPECT_EQ(empty->size(), (CGSize{0, 0}));

  const auto picture = thumbnailImageForURL(fixtureURL("quadrants.webp"), 900, false);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->size(), (CGSize{80, 60}));
}

// The fixture is 320 × 240 stored, orientation 6, with a 160 × 120 embedded thumbnail whose
// yellow corner tells it from the full picture's white one.
TEST(ThumbnailsTest, AnEmbeddedThumbnailSmallerThanAskedIsMadeAgainFromTheFullImage) {
  const auto url = fixtureURL("exif-thumbnail-orientation6.jpg");
  struct Case {
    int64_t maxPixelSize;
    CGSize size;
    const char* corners;
  } cases[] = {
      {900, {240, 320}, "BRWG"},  // 160 < 900: from the full image, upright
      {150, {113, 150}, "BRYG"},  // the embedded 160 shrinks to 150: large enough
      {0, {120, 160}, "BRYG"},    // no limit: the first try stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxPixelSize);
    const auto thumbnail = thumbnailImageForURL(url, c.maxPixelSize, false);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->size(), c.size);
    EXPECT_EQ(corners(thumbnail->cgImage()), c.corners);
  }
}

TEST(ThumbnailsTest, FillMakesTheShorterSideReachTheSize) {
  TemporaryDirectory folder;
  ASSERT_TRUE(imagetest::writeJPEG(imagetest::quadrants(1600, 1200), folder.url("wide.jpg")));
  ASSERT_TRUE(imagetest::writeJPEG(imagetest::quadrants(1200, 1600), folder.url("tall.jpg")));
  struct Case {
    const char* file;
    int64_t maxPixelSize;
    bool fill;
    CGSize size;
  } cases[] = {
      {"wide.jpg", 300, false, {300, 225}},
      // 300 × 225 first: new maximum ⌈300 × 4/3⌉ + 4 = 404 (at 4:3, 900 would give 1204).
      {"wide.jpg", 300, true, {404, 303}},
      {"tall.jpg", 300, true, {303, 404}},
      // Without a limit the first try's longer side stands in for it, and nothing grows.
      {"wide.jpg", 0, true, {1600, 1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.maxPixelSize));
    const auto thumbnail = thumbnailImageForURL(folder.url(c.file), c.maxPixelSize, c.fill);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->size(), c.size);
  }
}

// A picture already decoded is shrunk as stored, never enlarged, and kept whole when it fits.
TEST(ThumbnailsTest, ABitmapInMemoryShrinksToTheSizeWithoutBeingTurned) {
  const auto wide = imagetest::quadrants(400, 200);
  struct Case {
    int64_t maxPixelSize;
    CGSize size;
    bool same;  // the bitmap itself
  } cases[] = {{100, {100, 50}, false}, {400, {400, 200}, true}, {900, {400, 200}, true}, {0, {400, 200}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxPixelSize);
    const auto thumbnail = thumbnailImageForCGImage(wide, c.maxPixelSize);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->size(), c.size);
    EXPECT_EQ(corners(thumbnail->cgImage()), "RGBW");
    EXPECT_EQ(thumbnail->cgImage() == wide, c.same);
  }
  EXPECT_EQ(thumbnailImageForCGImage(nullptr, 100), nullptr);
}

}  // namespace
}  // namespace lumetra
