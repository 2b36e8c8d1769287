/*
 * Renders images through contexts into pixel buffers and compares the stored bytes or half floats
 * with values worked out here. The reference for colour spaces is built from chromaticities:
 * rgbToXYZ makes a matrix for each space, and convert decodes, goes through XYZ and encodes again.
 * Byte buffers hold premultiplied blue, green, red, alpha, while half-float pixels are read as
 * red, green, blue, alpha, so comparisons between them reorder channels. Other tests cover
 * rounding, clamping, uncovered pixels and a render that fails partway.
 */
#include "platform/coreimage/CIContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "platform/coreimage/CIImage.h"
#include "platform/testing/RecordingLog.h"
#include "tests/platform/coreimage/CoreImageTestSupport.h"

namespace platform {
namespace {

using namespace coreimagetest;

using Matrix = std::array<double, 9>;  // row-major
using Vector = std::array<double, 3>;

Vector times(const Matrix& m, const Vector& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Adjugate divided by determinant, with no check for zero: the matrix must be invertible, which
// for primaries means three points that do not lie on one line.
Matrix inverse(const Matrix& m) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
          (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
          (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// Linear RGB → XYZ of a space given by the chromaticities of its primaries, white D65.
Matrix rgbToXYZ(double rx, double ry, double gx, double gy, double bx, double by) {
  // Each column is the XYZ of one primary scaled to Y = 1, namely (x / y, 1, (1 - x - y) / y), so
  // no y may be zero.
  const Matrix primaries{rx / ry, gx / gy, bx / by, 1, 1, 1, (1 - rx - ry) / ry, (1 - gx - gy) / gy, (1 - bx - by) / by};
  const double wx = 0.3127, wy = 0.3290;
  // Solves for the amount of each primary that makes RGB (1, 1, 1) come out as the white point
  // with Y = 1. As the middle row of primaries is all ones, the three amounts add up to 1; for
  // sRGB they are about 0.21, 0.72 and 0.07.
  const Vector scale = times(inverse(primaries), {wx / wy, 1, (1 - wx - wy) / wy});
  Matrix m = primaries;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column)
      m[row * 3 + column] *= scale[column];
  }
  return m;
}

const Matrix kSRGBToXYZ = rgbToXYZ(0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
const Matrix kP3ToXYZ = rgbToXYZ(0.680, 0.320, 0.265, 0.690, 0.150, 0.060);

// Encoded RGB of one space → encoded RGB of another; both use the sRGB tone curve.
Vector convert(const Vector& encoded, const Matrix& fromToXYZ, const Matrix& toToXYZ) {
  const Vector linear{srgbToLinear(encoded[0]), srgbToLinear(encoded[1]), srgbToLinear(encoded[2])};
  const Vector out = times(inverse(toToXYZ), times(fromToXYZ, linear));
  return {linearToSrgb(out[0]), linearToSrgb(out[1]), linearToSrgb(out[2])};
}

std::shared_ptr<CIContext> contextFor(std::string_view colorSpaceName) {
  return CIContext::contextWithOptions({{kCIContextOutputColorSpace, CGColorSpace::createWithName(colorSpaceName)}});
}

// Premultiplied pixels of every alpha, with colours up to their alpha, in a buffer tall enough
// to be rendered in several bands and with rows longer than its pixels.
void fillWithPremultipliedPattern(CVPixelBuffer& buffer) {
  for (size_t row = 0; row < buffer.height(); ++row) {
    for (size_t x = 0; x < buffer.width(); ++x) {
      const size_t i = row * buffer.width() + x;
      // Taking each colour modulo alpha + 1 keeps it from exceeding alpha, and avoids dividing by
      // zero when alpha is 0. For i = 2 alpha is 14, and blue, green and red are 26 % 15 = 11, 58
      // % 15 = 13 and 106 % 15 = 1.
      const int alpha = i % 3 == 0 ? 255 : int(i * 7 % 256);
      setBgra(buffer, x, row,
              {uint8_t(i * 13 % (alpha + 1)), uint8_t(i * 29 % (alpha + 1)), uint8_t(i * 53 % (alpha + 1)),
               uint8_t(alpha)});
    }
  }
}

TEST(CIContextTest, OutputColorSpaceIsTheOptionOrSRGB) {
  const CGColorSpaceRef p3 = CGColorSpace::createWithName(kCGColorSpaceDisplayP3);
  EXPECT_EQ(CIContext::contextWithOptions({{kCIContextOutputColorSpace, p3}})->outputColorSpace(), p3);
  EXPECT_EQ(CIContext::contextWithOptions({})->outputColorSpace(), CGColorSpace::sRGB());
}

TEST(CIContextTest, SRGBPixelsComeBackUnchangedThroughAnSRGBContext) {
  const CVPixelBufferRef source = makeBuffer(301, 1000);
  fillWithPremultipliedPattern(*source);
  const CVPixelBufferRef rendered = makeBuffer(301, 1000);
  contextFor(kCGColorSpaceSRGB)->render(CIImage::imageWithCVPixelBuffer(source), rendered);

  size_t mismatches = 0;
  for (size_t row = 0; row < source->height(); ++row) {
    for (size_t x = 0; x < source->width(); ++x) {
      // The count goes up for differing pixels alone, since && skips it otherwise. The first five
      // are reported one by one and the rest just counted.
      if (bgraAt(*rendered, x, row) != bgraAt(*source, x, row) && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << x << ", row " << row;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(CIContextTest, HalfFloatsHoldSRGBPixelsWithinTheirPrecision) {
  const CVPixelBufferRef source = makeBuffer(301, 1000);
  fillWithPremultipliedPattern(*source);
  const auto context = contextFor(kCGColorSpaceSRGB);
  const CVPixelBufferRef halves = makeBuffer(301, 1000, kCVPixelFormatType_64RGBAHalf);
  context->render(CIImage::imageWithCVPixelBuffer(source), halves);

  size_t mismatches = 0;
  for (size_t row = 0; row < source->height(); row += 7) {
    for (size_t x = 0; x < source->width(); ++x) {
      const Bgra expected = bgraAt(*source, x, row);
      const Rgba actual = halfAt(*halves, x, row);
      const std::array<double, 4> expectedRgba{expected[2] / 255.0, expected[1] / 255.0, expected[0] / 255.0,
                                               expected[3] / 255.0};
      for (int channel = 0; channel < 4; ++channel) {
        // Halves carry 11 significant bits: a step of 1/2048 just below 1.
        if (std::abs(actual[channel] - expectedRgba[channel]) > 1.0 / 2048 && mismatches++ < 5)
          ADD_FAILURE() << "pixel " << x << ", row " << row << ", channel " << channel << ": " << actual[channel]
                        << " for " << expectedRgba[channel];
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);

  // And back to bytes, through the reading of half floats.
  const CVPixelBufferRef bytes = makeBuffer(301, 1000);
  // An error of 1/2048 is about an eighth of a byte step, well under the half step that would
  // change the rounding, so the bytes have to match exactly.
  context->render(CIImage::imageWithCVPixelBuffer(halves), bytes);
  for (size_t row = 0; row < source->height(); ++row) {
    for (size_t x = 0; x < source->width(); ++x) {
      if (bgraAt(*bytes, x, row) != bgraAt(*source, x, row) && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << x << ", row " << row;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(CIContextTest, AnSRGBColorInSRGBAndInDisplayP3) {
  const Vector color{200 / 255.0, 60 / 255.0, 30 / 255.0};
  const CIImageRef image = CIImage::imageWithColor(CIColor::colorWithRed(color[0], color[1], color[2]));

  const CVPixelBufferRef srgb = makeBuffer(3, 2);
  contextFor(kCGColorSpaceSRGB)->render(image, srgb);
  EXPECT_EQ(bgraAt(*srgb, 2, 1), (Bgra{30, 60, 200, 255}));

  const Vector p3 = convert(color, kSRGBToXYZ, kP3ToXYZ);
  const CVPixelBufferRef p3Halves = makeBuffer(3, 2, kCVPixelFormatType_64RGBAHalf);
  contextFor(kCGColorSpaceDisplayP3)->render(image, p3Halves);
  const Rgba actual = halfAt(*p3Halves, 2, 1);
  for (int channel = 0; channel < 3; ++channel)
    EXPECT_NEAR(actual[channel], p3[channel], 1e-3) << channel;
  EXPECT_EQ(actual[3], 1.0f);

  const CVPixelBufferRef p3Bytes = makeBuffer(3, 2);
  contextFor(kCGColorSpaceDisplayP3)->render(image, p3Bytes);
  const Bgra bytes = bgraAt(*p3Bytes, 0, 0);
  // Rounding to a byte moves a value by up to 0.5; the remaining 0.01 allows for float arithmetic.
  EXPECT_NEAR(bytes[2], p3[0] * 255, 0.51);
  EXPECT_NEAR(bytes[1], p3[1] * 255, 0.51);
  EXPECT_NEAR(bytes[0], p3[2] * 255, 0.51);
}

TEST(CIContextTest, ColorsBeyondTheOutputGamutSurviveInHalvesAndClampInBytes) {
  // Display P3's pure green lies outside sRGB: negative red and blue, green above 1.
  const CVPixelBufferRef p3Green = makeBuffer(1, 1, kCVPixelFormatType_32BGRA,
                                              CGColorSpace::createWithName(kCGColorSpaceDisplayP3));
  setBgra(*p3Green, 0, 0, {0, 255, 0, 255});
  const CIImageRef image = CIImage::imageWithCVPixelBuffer(p3Green);
  const auto context = contextFor(kCGColorSpaceSRGB);

  const Vector expected = convert({0, 1, 0}, kP3ToXYZ, kSRGBToXYZ);
  // These two check the reference itself: were the expected colour inside the sRGB gamut, the
  // comparison below could not tell a kept value from a clamped one.
  ASSERT_LT(expected[0], -0.1);
  ASSERT_GT(expected[1], 1.0);
  const CVPixelBufferRef halves = makeBuffer(1, 1, kCVPixelFormatType_64RGBAHalf);
  context->render(image, halves);
  const Rgba actual = halfAt(*halves, 0, 0);
  for (int channel = 0; channel < 3; ++channel)
    EXPECT_NEAR(actual[channel], expected[channel], 2e-3) << channel;

  const CVPixelBufferRef bytes = makeBuffer(1, 1);
  context->render(image, bytes);
  EXPECT_EQ(bgraAt(*bytes, 0, 0), (Bgra{0, 255, 0, 255}));
}

TEST(CIContextTest, BytesAreRoundedAndClamped) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double red, green, blue, alpha;
    Bgra expected;
  };
  // Colours are multiplied by alpha, then rounded: 0.6 gives 153, and 1 at alpha 0.5 gives 127.5,
  // stored as 128. A NaN colour turns into 0 in its own channel, a NaN alpha clears the whole
  // pixel, and an alpha of 2 counts as 1.
  for (const Case& c : {Case{1.5, -0.5, 0.6, 1, {153, 0, 255, 255}},
                        Case{kNaN, 0.2, 1, 1, {255, 51, 0, 255}},
                        Case{0.2, 0.2, 0.2, kNaN, {0, 0, 0, 0}},
                        Case{1, 1, 1, 0.5, {128, 128, 128, 128}},
                        Case{1, 1, 1, 2, {255, 255, 255, 255}}}) {
    const CVPixelBufferRef buffer = makeBuffer(2, 2);
    contextFor(kCGColorSpaceSRGB)->render(CIImage::imageWithColor(CIColor::colorWithRed(c.red, c.green, c.blue, c.alpha)),
                                          buffer);
    EXPECT_EQ(bgraAt(*buffer, 1, 1), c.expected) << c.red << " " << c.green << " " << c.blue << " " << c.alpha;
  }
}

TEST(CIContextTest, PixelsTheImageDoesNotCoverBecomeTransparent) {
  const CVPixelBufferRef source = makeBuffer(4, 3);
  fillBgra(*source, {10, 20, 30, 255});
  const CVPixelBufferRef rendered = makeBuffer(10, 8);
  // A non-zero fill, so that pixels the render left alone would show up as 0x77 instead of passing
  // for transparent.
  fillBgra(*rendered, {0x77, 0x77, 0x77, 0x77});
  contextFor(kCGColorSpaceSRGB)->render(CIImage::imageWithCVPixelBuffer(source), rendered);
  // The image sits at the bottom-left: its 3 rows are the buffer's last 3.
  for (size_t row = 0; row < 8; ++row) {
    for (size_t x = 0; x < 10; ++x) {
      const bool covered = x < 4 && row >= 5;
      EXPECT_EQ(bgraAt(*rendered, x, row), (covered ? Bgra{10, 20, 30, 255} : Bgra{0, 0, 0, 0})) << x << ", " << row;
    }
  }
}

// Grey where it renders; fails for the band at the bottom of the image.
class FailingRecipe : public ImageRecipe {
 public:
  CGRect extent() const override { return CGRectInfinite; }
  // Image rows count upwards from y = 0, so the band holding the bottom row fails while those
  // above it succeed with grey. A render that wrote finished bands straight to the buffer would
  // leave that grey behind.
  bool render(const PixelRegion& region, float* out) const override {
    std::fill(out, out + region.pixelCount() * 4, 0.5f);
    return region.y > 0;
  }
};

TEST(CIContextTest, AFailedRenderLeavesTheBufferAsItWasAndLogsOnce) {
  const CVPixelBufferRef buffer = makeBuffer(301, 1000);
  fillWithPremultipliedPattern(*buffer);
  // Copies whole rows by bytesPerRow, so the comparison also covers any padding after the pixels.
  const std::vector<uint8_t> before(buffer->baseAddress(), buffer->baseAddress() + buffer->bytesPerRow() * 1000);
  testing::RecordingLog log;
  contextFor(kCGColorSpaceSRGB)->render(CIImage::imageWithRecipe(std::make_shared<FailingRecipe>()), buffer);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer->baseAddress()));
  // One line for the whole render, however many bands it was split into.
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace platform
