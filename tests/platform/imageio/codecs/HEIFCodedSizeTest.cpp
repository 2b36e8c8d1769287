#include "platform/imageio/codecs/HEIFCodedSize.h"

#include <gtest/gtest.h>

#include "platform/testing/TestFiles.h"
#include "tests/platform/imageio/ImageTestSupport.h"

namespace platform::codecs {
namespace {

struct CodedSizeCase {
  const char* name;
  std::string bytes;
  std::optional<HEIFCodedSize> expected;
};

// The size is the stream's, read from the parameter sets the file carries, whatever its ispe box
// states; a file whose primary image is not HEVC, or whose boxes are cut short, gives nothing.
TEST(HEIFCodedSizeTest, ReadsThePrimaryImagesStreamNotItsStatedSize) {
  const std::string honest = testing::TestFiles::read(imagetest::fixture("quadrants-exif6.heic"));
  const std::string lie = testing::TestFiles::read(imagetest::fixture("lie.heic"));
  const CodedSizeCase cases[] = {
      {"honest", honest, HEIFCodedSize{320, 240, 320 * 240}},
      {"ispe says 64 x 64", lie, HEIFCodedSize{8256, 8256, 8256 * 8256}},
      {"AV1", testing::TestFiles::read(imagetest::fixture("bomb-8192x8192.avif")), std::nullopt},
      {"cut inside its boxes", lie.substr(0, lie.find("hvcC") + 30), std::nullopt},
      {"not ISO media", "not a picture at all", std::nullopt},
  };
  for (const CodedSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HEIFCodedSize> size = HEIFCodedSize::ofPrimaryImage(
        reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    ASSERT_EQ(size.has_value(), c.expected.has_value());
    if (size) {
      EXPECT_EQ(size->width, c.expected->width);
      EXPECT_EQ(size->height, c.expected->height);
      EXPECT_EQ(size->decodedPixels, c.expected->decodedPixels);
    }
  }
}

}  // namespace
}  // namespace platform::codecs
