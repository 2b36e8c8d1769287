/*
 * Draws into small bitmap contexts and compares the resulting bytes with values worked out by
 * hand. Some tests use the UIKit-style functions, which act on a per-thread stack of current
 * contexts and need a begin and an end around the drawing; others call a CGContext directly. The
 * bitmap helper makes the source images and pixelAt reads results back, with colours premultiplied
 * by their alpha. The main screen's scale is shared state, which the fixture restores after each
 * test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <thread>

#include "platform/imageio/CGImage.h"
#include "platform/testing/RecordingLog.h"
#include "platform/ui/CGContext.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"

namespace {

using namespace platform;
using Pixel = std::array<uint8_t, 4>;

// Rows are taken to follow one another without padding. An image without alpha reads as 255, so
// opaque and transparent results can be compared in the same form.
Pixel pixelAt(const CGImageRef& image, size_t x, size_t y) {
  const auto data = image->data();
  const size_t at = (y * image->width() + x) * image->bytesPerPixel();
  return {data[at], data[at + 1], data[at + 2], image->hasAlpha() ? data[at + 3] : uint8_t{255}};
}

// A premultiplied RGBA bitmap from rows of pixels.
CGImageRef bitmap(size_t width, const std::vector<Pixel>& pixels) {
  Bytes bytes;
  for (const Pixel& pixel : pixels)
    bytes.insert(bytes.end(), pixel.begin(), pixel.end());
  // The height is the pixel count divided by the width, so the width must not be zero and should
  // divide the count: four pixels at width 4 make one row.
  return CGImage::create(width, pixels.size() / width, CGImage::PixelFormat::RGBA8Premultiplied,
                         bytes, CGColorSpace::sRGB());
}

// Keeps the main screen's scale as a test found it.
class UIGraphicsTest : public ::testing::Test {
 protected:
  void TearDown() override { UIScreen::mainScreen()->setScale(m_scale); }

 private:
  // Read while the fixture is constructed, which is before the test body can change the scale.
  double m_scale = UIScreen::mainScreen()->scale();
};

TEST_F(UIGraphicsTest, AContextHasWholePixelsOfItsScaleAndItsImageKeepsTheScale) {
  // A scale that no row asks for by itself, so the row with scale 0 shows where its value came
  // from: 4 × 3 = 12 and 2 × 3 = 6 pixels.
  UIScreen::mainScreen()->setScale(3);
  struct Case {
    CGSize size;
    double scale;
    size_t width;
    size_t height;
  };
  const Case cases[] = {
      {{4, 2}, 1, 4, 2},      {{4, 2}, 2, 8, 4}, {{4, 2}, 0, 12, 6},  // the main screen's
      {{2.5, 1.2}, 1, 3, 2},                                          // rounded up
      {{0.1, 0.7}, 10, 1, 7},  // 0.1 × 10 is whole, however it rounds
  };
  for (const Case& c : cases) {
    UIGraphicsBeginImageContextWithOptions(c.size, false, c.scale);
    const auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->CGImage()->width(), c.width);
    EXPECT_EQ(image->CGImage()->height(), c.height);
    EXPECT_EQ(image->scale(), c.scale > 0 ? c.scale : 3);
    // The contexts are begun as not opaque, so an untouched pixel is fully transparent and not
    // black.
    EXPECT_EQ(pixelAt(image->CGImage(), 0, 0), (Pixel{0, 0, 0, 0}));
  }
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

TEST_F(UIGraphicsTest, ContextsNestPerThreadAndAFailedOneStillPairsWithItsEnd) {
  platform::testing::RecordingLog log;
  UIGraphicsBeginImageContext({2, 2});
  const CGContextRef outer = UIGraphicsGetCurrentContext();
  ASSERT_NE(outer, nullptr);
  // A new thread starts without a current context even while this one has one; the join ends it
  // before the test goes on.
  std::thread([] { EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr); }).join();

  // No width, a negative width, and a size too large to allocate. While such a context is on top,
  // the current one is null and not the outer one, until its end uncovers the outer one again.
  for (const CGSize empty : {CGSize{0, 3}, CGSize{-1, 1}, CGSize{1e12, 1e12}}) {
    UIGraphicsBeginImageContext(empty);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
    UIRectFill(CGRectMake(0, 0, 2, 2));
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
  }
  // Three refused sizes give three lines in total, although each round also fills and asks for an
  // image without a context.
  EXPECT_EQ(log.lines().size(), 3u);
  UIGraphicsEndImageContext();
  UIGraphicsEndImageContext();  // one too many does nothing
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

TEST_F(UIGraphicsTest, FillsPremultipliedAndSmoothsEdgesOnlyWithAntialiasing) {
  struct Case {
    bool shouldAntialias;
    bool allowsAntialiasing;
    Pixel edge;
  };
  // Green at half opacity is stored as 0.5 × 255, rounded to 128. The rectangle ends at 1.5, so it
  // covers half of the second pixel, giving 0.25 × 255, rounded to 64. Both switches must be on
  // for that partial coverage.
  const Case cases[] = {
      {true, true, {0, 64, 0, 64}},  // half of a half-opaque green
      {false, true, {0, 0, 0, 0}},   // the edge pixel's centre lies outside
      {true, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    UIGraphicsBeginImageContext({3, 1});
    CGContextSetShouldAntialias(UIGraphicsGetCurrentContext(), c.shouldAntialias);
    CGContextSetAllowsAntialiasing(UIGraphicsGetCurrentContext(), c.allowsAntialiasing);
    UIColor::colorWithRed(0, 1, 0, 0.5).setFill();
    UIRectFill(CGRectMake(0, 0, 1.5, 1));
    // Taken before the end call, which removes the context the image is read from.
    const CGImageRef image = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixelAt(image, 0, 0), (Pixel{0, 128, 0, 128}));
    EXPECT_EQ(pixelAt(image, 1, 0), c.edge);
    EXPECT_EQ(pixelAt(image, 2, 0), (Pixel{0, 0, 0, 0}));
  }

  // Components beyond 0…1 are clamped before premultiplying; a rectangle of no number paints
  // nothing.
  UIGraphicsBeginImageContext({1, 1});
  // Clamped to red 1 and green 0, this premultiplies to 128. Without clamping, red would be 2 ×
  // 0.5 × 255 = 255, more than its alpha of 128.
  UIColor::colorWithRed(2, -1, 0, 0.5).setFill();
  // Drawn before the valid rectangle on purpose of the check below: had it painted too, two
  // half-opaque layers would give an alpha of about 191 instead of 128.
  UIRectFill(CGRectMake(std::nan(""), 0, 1, 1));
  UIRectFill(CGRectMake(0, 0, 1, 1));
  EXPECT_EQ(pixelAt(UIGraphicsGetImageFromCurrentImageContext()->CGImage(), 0, 0),
            (Pixel{128, 0, 0, 128}));
  UIGraphicsEndImageContext();
}

TEST_F(UIGraphicsTest, BlendModesCombineSourceAndDestinationAsTheirOperatorsSay) {
  // Half-opaque red drawn over three-quarter-opaque blue, both premultiplied.
  const Pixel source = {128, 0, 0, 128};
  const Pixel destination = {0, 0, 191, 191};
  struct Case {
    CGBlendMode mode;
    Pixel result;
  };
  // In normal mode the source is added to the destination times one minus the source alpha: blue
  // is 191 × (1 − 128/255) = 95 and alpha 128 + 95 = 223. Source-in scales the source by the
  // destination alpha, 128 × 191/255 = 96. Plus-lighter adds, and 128 + 191 = 319 stops at 255.
  const Case cases[] = {
      {kCGBlendModeNormal, {128, 0, 95, 223}},
      {kCGBlendModeMultiply, {32, 0, 95, 223}},
      {kCGBlendModeScreen, {128, 0, 191, 223}},
      {kCGBlendModeClear, {0, 0, 0, 0}},
      {kCGBlendModeCopy, {128, 0, 0, 128}},
      {kCGBlendModeSourceIn, {96, 0, 0, 96}},
      {kCGBlendModeSourceOut, {32, 0, 0, 32}},
      {kCGBlendModeSourceAtop, {96, 0, 95, 191}},
      {kCGBlendModeDestinationOver, {32, 0, 191, 223}},
      {kCGBlendModeDestinationIn, {0, 0, 96, 96}},
      {kCGBlendModeDestinationOut, {0, 0, 95, 95}},
      {kCGBlendModeDestinationAtop, {32, 0, 96, 128}},
      {kCGBlendModeXOR, {32, 0, 95, 127}},
      {kCGBlendModePlusLighter, {128, 0, 191, 255}},
  };
  for (const Case& c : cases) {
    const auto context = CGContext::createBitmap(1, 1, 1, false);
    // Copy mode puts the destination pixel down unchanged, so the second drawing is the only one
    // that blends.
    context->drawImage(CGRectMake(0, 0, 1, 1), *bitmap(1, {destination}), kCGBlendModeCopy, 1);
    context->drawImage(CGRectMake(0, 0, 1, 1), *bitmap(1, {source}), c.mode, 1);
    EXPECT_EQ(pixelAt(context->makeImage(), 0, 0), c.result) << "mode " << c.mode;
  }
}

TEST_F(UIGraphicsTest, OpacityWeighsTheSourceAndAnOpaqueContextStaysOpaque) {
  const auto context = CGContext::createBitmap(1, 1, 1, true);
  EXPECT_EQ(pixelAt(context->makeImage(), 0, 0), (Pixel{0, 0, 0, 255}));
  // White at half opacity over the black start gives 127.5, rounded to 128, in each colour.
  context->drawImage(CGRectMake(0, 0, 1, 1), *bitmap(1, {{255, 255, 255, 255}}), kCGBlendModeNormal,
                     0.5);
  EXPECT_EQ(pixelAt(context->makeImage(), 0, 0), (Pixel{128, 128, 128, 255}));
  // Destination-in multiplies what is there by the source's alpha, here 0. The colour goes to
  // black, but the context may not become transparent.
  context->drawImage(CGRectMake(0, 0, 1, 1), *bitmap(1, {{0, 0, 0, 0}}), kCGBlendModeDestinationIn,
                     1);
  // Checked separately because pixelAt reports 255 for an image without alpha, whatever was drawn.
  EXPECT_FALSE(context->makeImage()->hasAlpha());
  EXPECT_EQ(pixelAt(context->makeImage(), 0, 0), (Pixel{0, 0, 0, 255}));
}

TEST_F(UIGraphicsTest, InterpolationQualityChoosesHowAnImageIsResampled) {
  const Pixel white = {255, 255, 255, 255};
  const Pixel black = {0, 0, 0, 255};
  const CGImageRef stripes = bitmap(4, {white, black, white, black});
  const CGImageRef pair = bitmap(2, {black, white});
  struct Case {
    CGInterpolationQuality quality;
    // A reference, so the images must be declared before the cases and outlive them.
    const CGImageRef& image;
    size_t width;
    std::vector<uint8_t> reds;
  };
  // At width 3 an output pixel spans 4/3 source pixels. Averaging gives the first one a whole
  // white and a third of a black, 0.75 × 255 = 191. Blending by centres puts it at source position
  // 0.17, about 0.83 white, hence 212.
  const Case cases[] = {
      {kCGInterpolationNone, stripes, 2, {0, 0}},      // the nearest pixels: every other one
      {kCGInterpolationHigh, stripes, 2, {128, 128}},  // areas averaged
      {kCGInterpolationHigh, stripes, 3, {191, 128, 64}},
      {kCGInterpolationDefault, stripes, 3, {212, 128, 43}},  // the two nearest, blended
      {kCGInterpolationNone, pair, 4, {0, 0, 255, 255}},
      {kCGInterpolationHigh, pair, 4, {0, 64, 191, 255}},  // blended between centres
  };
  for (const Case& c : cases) {
    const auto context = CGContext::createBitmap(c.width, 1, 1, false);
    context->setInterpolationQuality(c.quality);
    context->drawImage(CGRectMake(0, 0, double(c.width), 1), *c.image, kCGBlendModeNormal, 1);
    const CGImageRef drawn = context->makeImage();
    std::vector<uint8_t> reds;
    for (size_t x = 0; x < c.width; ++x)
      reds.push_back(pixelAt(drawn, x, 0)[0]);
    EXPECT_EQ(reds, c.reds) << "quality " << c.quality << ", width " << c.width;
  }
}

TEST_F(UIGraphicsTest, AnImageDrawnPartlyOutsideIsClippedAndPlacedInPixelsOfTheScale) {
  const Pixel red = {255, 0, 0, 255};
  const Pixel green = {0, 255, 0, 255};
  // At scale 2 these points make 4 × 2 pixels. The picture is drawn 2 points wide, so each of its
  // pixels covers two, starting at −0.5 × 2 = −1: red at −1 and 0, green at 1 and 2, nothing at 3.
  UIGraphicsBeginImageContextWithOptions({2, 1}, false, 2);
  CGContextSetInterpolationQuality(UIGraphicsGetCurrentContext(), kCGInterpolationNone);
  UIImage(bitmap(2, {red, green})).drawInRect(CGRectMake(-0.5, 0, 2, 1), kCGBlendModeNormal, 1);
  const CGImageRef image = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
  UIGraphicsEndImageContext();
  // Four pixels of image from x = -1: one red one falls outside.
  EXPECT_EQ(pixelAt(image, 0, 0), red);
  EXPECT_EQ(pixelAt(image, 1, 0), green);
  EXPECT_EQ(pixelAt(image, 2, 0), green);
  EXPECT_EQ(pixelAt(image, 3, 0), (Pixel{0, 0, 0, 0}));
}

TEST_F(UIGraphicsTest, AnImageHasItsUprightSizeInPointsAndDrawsUpright) {
  const Pixel red = {255, 0, 0, 255};
  const Pixel blue = {0, 0, 255, 255};
  const CGImageRef wide = bitmap(2, {red, blue});
  // Pixels divided by the scale give points, so 2 × 1 at scale 2 is 1 × 0.5. The right orientation
  // swaps the two sides, and no bitmap means no size.
  EXPECT_EQ(UIImage(wide).size(), (CGSize{2, 1}));
  EXPECT_EQ(UIImage(wide, UIImageOrientation::Up, 2).size(), (CGSize{1, 0.5}));
  EXPECT_EQ(UIImage(wide, UIImageOrientation::Right, 2).size(), (CGSize{0.5, 1}));
  EXPECT_EQ(UIImage(nullptr).size(), (CGSize{0, 0}));

  // Orientation 6 (right): the bitmap's left column is the picture's top row.
  UIGraphicsBeginImageContext({1, 2});
  UIImage(wide, UIImageOrientation::Right)
      .drawInRect(CGRectMake(0, 0, 1, 2), kCGBlendModeNormal, 1);
  const CGImageRef image = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
  UIGraphicsEndImageContext();
  // Turned the other way, blue would be on top, so the two pixels tell the directions apart.
  EXPECT_EQ(pixelAt(image, 0, 0), red);
  EXPECT_EQ(pixelAt(image, 0, 1), blue);
}

}  // namespace
