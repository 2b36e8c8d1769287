/*
 * Writes JPEG files through an image destination and reads them back through an image source to
 * check size, colours and metadata. The calls go in a fixed order: create the destination for one
 * image, add the image with its properties, then finalize once. Failures show up as a null
 * destination or as a false result from finalizing, and the temporary folder takes its files with
 * it at the end of each test.
 */
#include "platform/imageio/CGImageDestination.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/types/UTType.h"
#include "tests/platform/imageio/ImageTestSupport.h"

namespace platform {
namespace {

using imagetest::TemporaryDirectory;

Value quality(double value) {
  ValueDictionary properties;
  properties[Value(kCGImageDestinationLossyCompressionQuality)] = Value::real(value);
  return Value(std::move(properties));
}

TEST(CGImageDestinationTest, WritesTheBitmapAsStoredWithoutMetadata) {
  TemporaryDirectory folder;
  ASSERT_TRUE(imagetest::writeJPEG(imagetest::quadrants(64, 48), folder.url("out.jpg")));
  const CGImageSourceRef source = CGImageSourceCreateWithURL(folder.url("out.jpg"));
  EXPECT_EQ(CGImageSourceGetType(source), "public.jpeg");
  const Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
  EXPECT_EQ(properties[Value(kCGImagePropertyPixelWidth)], Value::integer(64));
  EXPECT_EQ(properties[Value(kCGImagePropertyPixelHeight)], Value::integer(48));
  EXPECT_TRUE(properties[Value(kCGImagePropertyOrientation)].isNull());
  EXPECT_TRUE(properties[Value(kCGImagePropertyExifDictionary)].isNull());
  // Lossy compression shifts the values a little; the corner reading allows for that by taking
  // above 200 as on and below 55 as off.
  EXPECT_EQ(imagetest::corners(CGImageSourceCreateImageAtIndex(source, 0)), "RGBW");
  // Nothing of the temporary file it wrote through is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path("")), {}), 1);
}

TEST(CGImageDestinationTest, QualityComesFromTheImagePropertiesOrTheDestination) {
  TemporaryDirectory folder;
  // Noise, so that quality shows in the size.
  Bytes pixels(128 * 128 * 3);
  // The fixed seed gives the same noise on each run. The top byte is used because the low bits of
  // such a generator repeat after a short cycle.
  uint32_t seed = 1;
  for (uint8_t& value : pixels)
    value = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  const CGImageRef noise =
      CGImage::create(128, 128, CGImage::PixelFormat::RGB8, std::move(pixels), nullptr);
  // Writes the same noise each time, so a difference in the returned file size can come from the
  // properties alone.
  const auto write = [&](const std::string& name, const Value& creation, const Value& adding) {
    const auto destination =
        CGImageDestinationCreateWithURL(folder.url(name), kUTTypeJPEG, 1, creation);
    CGImageDestinationAddImage(destination, noise, adding);
    EXPECT_TRUE(CGImageDestinationFinalize(destination));
    return std::filesystem::file_size(folder.path(name));
  };
  const auto low = write("low.jpg", Value(), quality(0.1));
  const auto high = write("high.jpg", Value(), quality(0.95));
  const auto highFromCreation = write("high2.jpg", quality(0.95), Value());
  EXPECT_LT(low * 2, high);
  // Equal sizes show that a quality given at creation has the same effect as one given with the
  // image.
  EXPECT_EQ(high, highFromCreation);
}

TEST(CGImageDestinationTest, AlphaIsDroppedOverBlack) {
  TemporaryDirectory folder;
  // Premultiplied: half-transparent white is stored as 128.
  Bytes pixels;
  for (int i = 0; i < 16 * 16; ++i)
    pixels.insert(pixels.end(), {128, 128, 128, 128});
  const CGImageRef image = CGImage::create(16, 16, CGImage::PixelFormat::RGBA8Premultiplied,
                                           std::move(pixels), nullptr);
  ASSERT_TRUE(imagetest::writeJPEG(image, folder.url("alpha.jpg")));
  const CGImageRef read =
      CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithURL(folder.url("alpha.jpg")), 0);
  ASSERT_EQ(read->pixelFormat(), CGImage::PixelFormat::RGB8);
  // Over black, a premultiplied colour is already the result: 128 plus nothing from the background
  // stays 128. Undoing the premultiplication, or blending over white, would give about 255. The
  // tolerance of 2 covers JPEG rounding.
  EXPECT_NEAR(read->data()[0], 128, 2);
}

TEST(CGImageDestinationTest, RefusesWhatItCannotWrite) {
  TemporaryDirectory folder;
  const CGImageRef image = imagetest::quadrants(8, 8);
  // Creation itself refuses a type other than JPEG, a count above one and a URL that is not a
  // file.
  EXPECT_FALSE(CGImageDestinationCreateWithURL(folder.url("a.png"), kUTTypePNG, 1));
  EXPECT_FALSE(CGImageDestinationCreateWithURL(folder.url("a.jpg"), kUTTypeJPEG, 2));
  EXPECT_FALSE(CGImageDestinationCreateWithURL(*NSURL::URLWithString("https://x/a.jpg"),
                                               kUTTypeJPEG, 1));
  // Finalizing without an added image fails and must not leave an empty file behind.
  const auto empty = CGImageDestinationCreateWithURL(folder.url("empty.jpg"), kUTTypeJPEG, 1);
  EXPECT_FALSE(CGImageDestinationFinalize(empty));
  EXPECT_FALSE(std::filesystem::exists(folder.path("empty.jpg")));

  const auto twice = CGImageDestinationCreateWithURL(folder.url("twice.jpg"), kUTTypeJPEG, 1);
  CGImageDestinationAddImage(twice, image);
  EXPECT_TRUE(CGImageDestinationFinalize(twice));
  EXPECT_FALSE(CGImageDestinationFinalize(twice));

  // Finalizing has to report the failure here; whether creation already gave null is not checked.
  const auto missingFolder =
      CGImageDestinationCreateWithURL(folder.url("no/such/folder.jpg"), kUTTypeJPEG, 1);
  CGImageDestinationAddImage(missingFolder, image);
  EXPECT_FALSE(CGImageDestinationFinalize(missingFolder));
}

}  // namespace
}  // namespace platform
