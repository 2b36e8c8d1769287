/*
 * Checks pixel buffer creation from both sides: a table of sizes and formats with the status each
 * must answer, and the attributes a created buffer keeps. The table cases share one body, which
 * ends early for a refused request and otherwise inspects the new buffer's dimensions, row length
 * and contents. The second test creates buffers with and without a usable colour space attached
 * and asks for the one they answer.
 */
#include "platform/coreimage/CVPixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {
namespace {

struct CreationCase {
  const char* name;
  size_t width;
  size_t height;
  OSType format;
  CVReturn expected;
};

class CVPixelBufferCreationTest : public ::testing::TestWithParam<CreationCase> {};

TEST_P(CVPixelBufferCreationTest, AnswersTheStatusAndSetsTheBufferOnlyOnSuccess) {
  const CreationCase& c = GetParam();
  // A real buffer rather than null, so that a failed call that reset or replaced the output would
  // be noticed.
  const CVPixelBufferRef untouched = std::make_shared<CVPixelBuffer>(1, 1, kCVPixelFormatType_32BGRA, 4,
                                                                     CFAttributeDictionary{}, std::vector<uint8_t>(4));
  CVPixelBufferRef buffer = untouched;
  EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, c.width, c.height, c.format, nullptr, &buffer), c.expected);
  if (c.expected != kCVReturnSuccess) {
    EXPECT_EQ(buffer, untouched);
    return;
  }
  ASSERT_NE(buffer, untouched);
  EXPECT_EQ(buffer->width(), c.width);
  EXPECT_EQ(buffer->height(), c.height);
  EXPECT_EQ(buffer->pixelFormatType(), c.format);
  // Rows may be longer than their pixels, so only a lower bound holds: the 37 pixel BGRA case
  // needs at least 148 bytes. The zero check below covers the padding too.
  const size_t pixelBytes = c.format == kCVPixelFormatType_32BGRA ? 4 : 8;
  EXPECT_GE(buffer->bytesPerRow(), c.width * pixelBytes);
  const uint8_t* bytes = buffer->baseAddress();
  EXPECT_TRUE(std::all_of(bytes, bytes + buffer->bytesPerRow() * c.height, [](uint8_t b) { return b == 0; }));
}

// Together SideTooLong and Half pin the longest side: 65537 is refused and 65536 succeeds.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CVPixelBufferCreationTest,
    ::testing::Values(CreationCase{"ZeroWidth", 0, 10, kCVPixelFormatType_32BGRA, kCVReturnInvalidArgument},
                      CreationCase{"ZeroHeight", 10, 0, kCVPixelFormatType_64RGBAHalf, kCVReturnInvalidArgument},
                      CreationCase{"UnknownFormat", 10, 10, 0x32767579 /* '2vuy' */, kCVReturnInvalidPixelFormat},
                      CreationCase{"SideTooLong", 65537, 1, kCVPixelFormatType_32BGRA, kCVReturnInvalidSize},
                      // 40000² half-float pixels are 12.8 GB, each side being allowed.
                      CreationCase{"TooManyBytes", 40000, 40000, kCVPixelFormatType_64RGBAHalf, kCVReturnInvalidSize},
                      CreationCase{"Bgra", 37, 5, kCVPixelFormatType_32BGRA, kCVReturnSuccess},
                      CreationCase{"Half", 3, 65536, kCVPixelFormatType_64RGBAHalf, kCVReturnSuccess}),
    [](const ::testing::TestParamInfo<CreationCase>& param) { return std::string(param.param.name); });

TEST(CVPixelBufferTest, KeepsItsAttributesAndAnswersTheAttachedColorSpace) {
  const CGColorSpaceRef p3 = CGColorSpace::createWithName(kCGColorSpaceDisplayP3);
  const CFAttributeDictionary attributes{{kCVImageBufferCGColorSpaceKey, p3},
                                         {kCVPixelBufferMetalCompatibilityKey, Value::boolean(true)}};
  CVPixelBufferRef buffer;
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 2, 2, kCVPixelFormatType_32BGRA, &attributes, &buffer),
            kCVReturnSuccess);
  EXPECT_EQ(buffer->attributes(), attributes);
  EXPECT_EQ(buffer->colorSpace(), p3);

  // No colour space, or something else under its key: sRGB.
  for (const CFAttributeDictionary& other :
       {CFAttributeDictionary{}, CFAttributeDictionary{{kCVImageBufferCGColorSpaceKey, Value("P3")}},
        CFAttributeDictionary{{kCVImageBufferCGColorSpaceKey, CGColorSpaceRef()}}}) {
    // The third dictionary has the key with a null colour space, which must count as none.
    // `buffer` is reused, and each successful call replaces what it held.
    ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 2, 2, kCVPixelFormatType_32BGRA, &other, &buffer),
              kCVReturnSuccess);
    EXPECT_EQ(buffer->colorSpace(), CGColorSpace::sRGB());
  }
}

}  // namespace
}  // namespace platform
