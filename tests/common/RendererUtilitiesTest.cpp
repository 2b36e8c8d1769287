/*
 * Runs the RendererUtilities helpers and checks what they leave behind: buffer attributes, log
 * lines, and pixels read back through renderingtest. The path is to create a buffer, draw an image
 * into it with a P3 or sRGB context, then compare single pixels. The drawing tests depend on a
 * brightness stored in user defaults, which has to be written before anything is drawn. Pixel rows
 * count from the top while image extents start at the bottom left, so a picture at the origin ends
 * in the buffer's last row.
 */
#include "common/RendererUtilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "tests/common/RenderingTestSupport.h"

namespace lumetra {
namespace {

using platform::CIImageRef;
using platform::Value;
using renderingtest::RGBA;

// The grey backgrounds expected below appear only if the renderer reads its brightness from this
// same suite.
constexpr const char* kSuite = "T4KQ9ZW2VN.Lumetra.sharedDefaults";

// Alpha is fixed at 255, where straight and premultiplied values coincide, so channels can be
// compared directly.
RGBA solid(int r, int g, int b) {
  return RGBA{r, g, b, 255};
}

// Compares alpha as well as colour. The tolerance is inclusive, so 0 demands an exact match, and a
// mismatch doesn't stop the test.
void expectNear(const RGBA& got, const RGBA& expected, int tolerance, const std::string& where) {
  for (int channel = 0; channel < 4; ++channel)
    EXPECT_NEAR(got[channel], expected[channel], tolerance)
        << where << ": got " << got[0] << "," << got[1] << "," << got[2] << "," << got[3];
}

TEST(RendererUtilitiesTest, PixelBuffersAreDisplayP3WithTheFourAttributes) {
  platform::testing::RecordingLog log;
  for (const platform::OSType format :
       {platform::kCVPixelFormatType_32BGRA, platform::kCVPixelFormatType_64RGBAHalf}) {
    // Width and height differ so that swapping them would fail the checks below.
    const platform::CVPixelBufferRef buffer = RendererUtilities::pixelBufferForWidth(5, 3, format);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), 5u);
    EXPECT_EQ(buffer->height(), 3u);
    EXPECT_EQ(buffer->pixelFormatType(), format);
    const platform::CFAttributeDictionary& attributes = buffer->attributes();
    // With the four lookups that follow, this count rules out any extra attribute.
    EXPECT_EQ(attributes.size(), 4u);
    // The key must be present even though its dictionary is empty: that asks for an IOSurface with
    // default properties, while leaving the key out asks for none.
    EXPECT_EQ(std::get<Value>(attributes.at(platform::kCVPixelBufferIOSurfacePropertiesKey)),
              Value(platform::ValueDictionary{}));
    EXPECT_EQ(std::get<Value>(attributes.at(platform::kCVPixelBufferOpenGLCompatibilityKey)),
              Value::boolean(true));
    EXPECT_EQ(std::get<Value>(attributes.at(platform::kCVPixelBufferMetalCompatibilityKey)),
              Value::boolean(true));
    const auto& space = std::get<platform::CGColorSpaceRef>(attributes.at(platform::kCVImageBufferCGColorSpaceKey));
    ASSERT_TRUE(space);
    // Compares the colour spaces themselves, not the pointers, so the two need not be one shared
    // object.
    EXPECT_EQ(*space, *platform::CGColorSpaceCreateWithName(platform::kCGColorSpaceDisplayP3));
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(RendererUtilitiesTest, RefusedPixelBufferLogsTheStatusOnce) {
  struct Case {
    int64_t width, height;
    platform::OSType format;
    platform::CVReturn status;
  };
  // Negative sizes must be refused as bad arguments before any conversion to an unsigned type: -1
  // would turn into a huge width and be reported as an invalid size, the status expected for
  // 70000.
  const Case cases[] = {
      {0, 10, platform::kCVPixelFormatType_32BGRA, platform::kCVReturnInvalidArgument},
      {-1, 10, platform::kCVPixelFormatType_32BGRA, platform::kCVReturnInvalidArgument},
      {10, -5, platform::kCVPixelFormatType_32BGRA, platform::kCVReturnInvalidArgument},
      {std::numeric_limits<int64_t>::min(), 1, platform::kCVPixelFormatType_32BGRA,
       platform::kCVReturnInvalidArgument},
      {70000, 10, platform::kCVPixelFormatType_32BGRA, platform::kCVReturnInvalidSize},
      {10, 10, 0x61626364 /* 'abcd' */, platform::kCVReturnInvalidPixelFormat},
  };
  for (const Case& c : cases) {
    // A fresh log for each case makes the comparison below mean exactly one line per refused call.
    platform::testing::RecordingLog log;
    EXPECT_EQ(RendererUtilities::pixelBufferForWidth(c.width, c.height, c.format), nullptr);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"error from CVPixelBufferCreate = " + std::to_string(c.status)})
        << c.width << " x " << c.height;
  }
}

TEST(RendererUtilitiesTest, BackgroundIsTheSharedViewerBrightness) {
  struct Case {
    std::optional<Value> brightness;
    int grey;
  };
  // Grey is brightness times 255: 0.5 gives 127.5, expected as 128 within 1. A missing setting
  // means black, and the integer 1 counts like the real 1.
  const Case cases[] = {
      {std::nullopt, 0}, {Value::real(0), 0}, {Value::real(0.5), 128}, {Value::real(1), 255},
      {Value::integer(1), 255},
  };
  // Smaller than the 6 × 4 buffer, so background stays visible above and to the right.
  const CIImageRef red = renderingtest::imageOf(2, 2, [](size_t, size_t) { return solid(255, 0, 0); });
  for (const Case& c : cases) {
    // One per case, made before the setting is written; the first case needs the setting to be
    // absent.
    platform::testing::ScopedUserPlaces places;
    if (c.brightness)
      platform::NSUserDefaults::initWithSuiteName(kSuite)->setObject(*c.brightness, "viewerBrightness");
    const platform::CVPixelBufferRef buffer =
        RendererUtilities::pixelBufferForWidth(6, 4, platform::kCVPixelFormatType_32BGRA);
    ASSERT_TRUE(buffer);
    // The call both draws into `buffer` and returns an image, so the extent is checked on the
    // result and the colours on the buffer.
    const CIImageRef answer =
        RendererUtilities::pixelBuffer(buffer, red, RendererUtilities::ciContext_P3OutputSpace());
    ASSERT_TRUE(answer);
    // The extent is that of the whole buffer, not of the 2 × 2 picture.
    EXPECT_EQ(answer->extent(), platform::CGRectMake(0, 0, 6, 4));
    const std::string where = c.brightness ? c.brightness->description() : "absent";
    // A neutral grey is the same in every RGB space with the sRGB tone curve.
    for (const auto& [x, y] : {std::pair{5, 0}, std::pair{2, 3}, std::pair{0, 0}})
      expectNear(renderingtest::pixelAt(buffer, x, y), solid(c.grey, c.grey, c.grey), 1, where);
    // The picture sits in the bottom-left corner, in Display P3 values.
    const RGBA corner = renderingtest::pixelAt(buffer, 0, 3);
    // Loose limits around sRGB red written in P3, roughly (234, 51, 35).
    EXPECT_GT(corner[0], 220) << where;
    EXPECT_LT(corner[1], 80) << where;
    // These are opposite corners of the 2 × 2 picture, which fills columns 0 to 1 and rows 2 to 3.
    EXPECT_EQ(corner, renderingtest::pixelAt(buffer, 1, 2)) << where;
  }
}

TEST(RendererUtilitiesTest, ImageCornerIsMovedToTheOriginAndALargerImageIsClipped) {
  platform::testing::ScopedUserPlaces places;
  platform::NSUserDefaults::initWithSuiteName(kSuite)->setObject(Value::real(0.5), "viewerBrightness");
  // The source pictures are sRGB too, so the painted colours are also the expected ones.
  const auto context = RendererUtilities::ciContext_srgbOutputSpace();
  {
    // Green then blue, moved to (100, 50).
    const CIImageRef image =
        renderingtest::imageOf(2, 1, [](size_t x, size_t) { return x == 0 ? solid(0, 255, 0) : solid(0, 0, 255); })
            ->imageByApplyingTransform(platform::CGAffineTransformMakeTranslation(100, 50));
    // The image lies wholly outside the 4 × 2 buffer, so nothing of it would show unless its
    // corner were moved to the origin.
    ASSERT_EQ(image->extent(), platform::CGRectMake(100, 50, 2, 1));
    const auto buffer = RendererUtilities::pixelBufferForWidth(4, 2, platform::kCVPixelFormatType_32BGRA);
    RendererUtilities::pixelBuffer(buffer, image, context);
    expectNear(renderingtest::pixelAt(buffer, 0, 1), solid(0, 255, 0), 1, "bottom left");
    expectNear(renderingtest::pixelAt(buffer, 1, 1), solid(0, 0, 255), 1, "next to it");
    for (const auto& [x, y] : {std::pair{2, 1}, std::pair{0, 0}, std::pair{3, 0}})
      expectNear(renderingtest::pixelAt(buffer, x, y), solid(128, 128, 128), 1, "background");
  }
  {
    // 8 × 6: red over blue on the left, green over white on the right, split 3 rows from the top.
    const CIImageRef image = renderingtest::imageOf(8, 6, [](size_t x, size_t y) {
      const bool right = x >= 4, top = y < 3;
      return top ? (right ? solid(0, 255, 0) : solid(255, 0, 0))
                 : (right ? solid(255, 255, 255) : solid(0, 0, 255));
    });
    // Columns 4 to 7 and the top two rows are cut off. Image rows 2 to 5 become buffer rows 0 to
    // 3; only row 2 is above the split, hence one red row, and green and white must not appear.
    const auto buffer = RendererUtilities::pixelBufferForWidth(4, 4, platform::kCVPixelFormatType_32BGRA);
    RendererUtilities::pixelBuffer(buffer, image, context);
    // The buffer shows the image's bottom-left 4 × 4: three rows of blue under one of red.
    for (size_t y = 0; y < 4; ++y) {
      for (size_t x = 0; x < 4; ++x) {
        expectNear(renderingtest::pixelAt(buffer, x, y), y == 0 ? solid(255, 0, 0) : solid(0, 0, 255), 1,
                   std::to_string(x) + "," + std::to_string(y));
      }
    }
  }
}

TEST(RendererUtilitiesTest, ContextsOutputInDisplayP3OrSRGB) {
  const auto p3 = RendererUtilities::ciContext_P3OutputSpace();
  const auto another = RendererUtilities::ciContext_P3OutputSpace();
  const auto srgb = RendererUtilities::ciContext_srgbOutputSpace();
  ASSERT_TRUE(p3 && another && srgb);
  // Each call hands out its own context, though both write the same colour space.
  EXPECT_NE(p3, another);
  EXPECT_EQ(*p3->outputColorSpace(), *another->outputColorSpace());
  EXPECT_EQ(*p3->outputColorSpace(), *platform::CGColorSpaceCreateWithName(platform::kCGColorSpaceDisplayP3));
  EXPECT_EQ(*srgb->outputColorSpace(), *platform::CGColorSpaceCreateWithName(platform::kCGColorSpaceSRGB));

  // sRGB's red lies inside the wider P3 gamut, so P3 writes it with less red and some green.
  const CIImageRef red = renderingtest::imageOf(1, 1, [](size_t, size_t) { return solid(255, 0, 0); });
  // sRGB in and sRGB out must be exact, so the tolerance is 0; the converted P3 values below are
  // allowed 4.
  expectNear(renderingtest::pixelAt(renderingtest::rendered(red, 1, 1, srgb), 0, 0), solid(255, 0, 0), 0,
             "sRGB");
  expectNear(renderingtest::pixelAt(renderingtest::rendered(red, 1, 1, p3), 0, 0), solid(234, 51, 35), 4,
             "P3");
}

}  // namespace
}  // namespace lumetra
