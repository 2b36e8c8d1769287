/*
 * Renders small images through a CIContext and compares the pixels with values worked out by hand
 * or with the tone curve helpers. An image is made from a pixel buffer, a colour or a recipe, may
 * be moved, turned or composited, and is then rendered into a destination buffer. Image
 * coordinates have y up while buffer rows count from the top, so height y in a buffer of h rows is
 * row h - 1 - y. Two helpers build ICC profiles in memory, one of curves and a matrix and one of
 * lookup tables, for the colour conversion tests.
 */
#include "platform/coreimage/CIImage.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "platform/coreimage/CIContext.h"
#include "tests/platform/coreimage/CoreImageTestSupport.h"

namespace platform {
namespace {

using namespace coreimagetest;

std::shared_ptr<CIContext> srgbContext() { return CIContext::contextWithOptions({}); }

// `where` names the pixel in a failure, since callers loop. The default tolerance is about a
// quarter of an 8-bit step (1/255 is about 0.0039), so it suits half-float buffers rather than
// byte ones.
void expectNear(const Rgba& actual, const std::array<double, 4>& expected, const std::string& where,
                double tolerance = 1e-3) {
  for (int channel = 0; channel < 4; ++channel)
    EXPECT_NEAR(actual[channel], expected[channel], tolerance) << where << ", channel " << channel;
}

TEST(CIImageTest, ExtentAndPropertiesOnlyMakeTransparentPixels) {
  const Value properties(ValueDictionary{{Value("PixelWidth"), Value::integer(6000)}});
  const auto image = std::make_shared<CIImage>(CGRectMake(0, 0, 6000, 4000), properties);
  EXPECT_EQ(image->extent(), CGRectMake(0, 0, 6000, 4000));
  EXPECT_EQ(image->properties(), properties);

  const CVPixelBufferRef buffer = makeBuffer(3, 3);
  // Non-zero bytes beforehand, so that zeros afterwards show that render() wrote the transparent
  // pixels.
  fillBgra(*buffer, {1, 2, 3, 4});
  srgbContext()->render(image, buffer);
  for (size_t row = 0; row < 3; ++row) {
    for (size_t x = 0; x < 3; ++x)
      EXPECT_EQ(bgraAt(*buffer, x, row), (Bgra{0, 0, 0, 0}));
  }
}

TEST(CIImageTest, ARecipeImageIsItsRecipe) {
  const CVPixelBufferRef buffer = makeBuffer(5, 4);
  const CIImageRef fromBuffer = CIImage::imageWithCVPixelBuffer(buffer);
  EXPECT_EQ(fromBuffer->extent(), CGRectMake(0, 0, 5, 4));
  const CIImageRef again = CIImage::imageWithRecipe(fromBuffer->recipe());
  EXPECT_EQ(again->recipe(), fromBuffer->recipe());
  EXPECT_EQ(again->extent(), CGRectMake(0, 0, 5, 4));
  EXPECT_EQ(CIImage::imageWithRecipe(nullptr), nullptr);
  EXPECT_EQ(CIImage::imageWithCVPixelBuffer(nullptr), nullptr);
}

TEST(CIImageTest, APixelBufferIsReadWhenRendered) {
  const CVPixelBufferRef source = makeBuffer(2, 2);
  const CIImageRef image = CIImage::imageWithCVPixelBuffer(source);
  // The pixel is written after the image was made, so an image that copied the buffer at creation
  // would show zeros here.
  setBgra(*source, 1, 0, {40, 80, 120, 255});
  const CVPixelBufferRef rendered = makeBuffer(2, 2);
  srgbContext()->render(image, rendered);
  EXPECT_EQ(bgraAt(*rendered, 1, 0), (Bgra{40, 80, 120, 255}));
}

TEST(CIImageTest, AColorFillsEverything) {
  // As bytes, 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, which the buffer holds in the order
  // blue, green, red.
  const CIImageRef image = CIImage::imageWithColor(CIColor::colorWithRed(0.2, 0.4, 0.6));
  EXPECT_TRUE(CGRectIsInfinite(image->extent()));
  // Moved, it still covers everything.
  for (const CIImageRef& shown : {image, image->imageByApplyingTransform(CGAffineTransformMakeTranslation(-7, 3.5))}) {
    const CVPixelBufferRef buffer = makeBuffer(13, 7);
    srgbContext()->render(shown, buffer);
    for (size_t row = 0; row < 7; ++row) {
      for (size_t x = 0; x < 13; ++x)
        ASSERT_EQ(bgraAt(*buffer, x, row), (Bgra{153, 102, 51, 255})) << x << ", " << row;
    }
  }
}

TEST(CIImageTest, WholePixelTranslationsMoveThePixelsUnchanged) {
  // Marks at the image's points (0, 0) and (100, 50), y up.
  const Bgra origin{1, 2, 3, 255};
  const Bgra marked{201, 17, 99, 255};
  const CVPixelBufferRef source = makeBuffer(300, 200);
  fillBgra(*source, {50, 50, 50, 255});
  setBgra(*source, 0, 199, origin);
  setBgra(*source, 100, 149, marked);
  const CIImageRef image = CIImage::imageWithCVPixelBuffer(source);

  // Moved down-left by (100, 50), the marked point is the buffer's bottom-left pixel.
  const CIImageRef down = image->imageByApplyingTransform(CGAffineTransformMakeTranslation(-100, -50));
  EXPECT_EQ(down->extent(), CGRectMake(-100, -50, 300, 200));
  const CVPixelBufferRef small = makeBuffer(200, 150);
  srgbContext()->render(down, small);
  EXPECT_EQ(bgraAt(*small, 0, 149), marked);

  // Moved up-right by (100, 50), the origin is at (100, 50) and left and below it is nothing.
  const CIImageRef up = image->imageByApplyingTransform(CGAffineTransformMakeTranslation(100, 50));
  EXPECT_EQ(up->extent(), CGRectMake(100, 50, 300, 200));
  const CVPixelBufferRef large = makeBuffer(400, 300);
  srgbContext()->render(up, large);
  // In 300 rows y = 50 is row 299 - 50 = 249; row 250 is y = 49, just below the image.
  EXPECT_EQ(bgraAt(*large, 100, 249), origin);
  EXPECT_EQ(bgraAt(*large, 99, 249), (Bgra{0, 0, 0, 0}));
  EXPECT_EQ(bgraAt(*large, 100, 250), (Bgra{0, 0, 0, 0}));
}

TEST(CIImageTest, HalfPixelTranslationsBlendNeighbours) {
  // Red, blue and a transparent pixel in a row, and the same in a column (bottom up).
  const Bgra red{0, 0, 255, 255}, blue{255, 0, 0, 255}, clear{0, 0, 0, 0};
  // Neighbours are averaged in linear light: half of full red and half of full blue are 0.5 each,
  // which encodes to about 0.735, where averaging the encoded values would give 0.5.
  const double mix = linearToSrgb(0.5);
  // Colours here are not yet multiplied by alpha. The first pixel is half covered by red and half
  // by nothing, hence full red at alpha 0.5; the last averages the clear pixel with nothing.
  const std::vector<std::array<double, 4>> expected{
      {1, 0, 0, 0.5}, {mix, 0, mix, 1}, {0, 0, 1, 0.5}, {0, 0, 0, 0}};
  for (const bool vertical : {false, true}) {
    const CVPixelBufferRef source = vertical ? makeBuffer(1, 3) : makeBuffer(3, 1);
    const Bgra pixels[] = {red, blue, clear};
    for (size_t i = 0; i < 3; ++i)
      vertical ? setBgra(*source, 0, 2 - i, pixels[i]) : setBgra(*source, i, 0, pixels[i]);
    const CGAffineTransform half = vertical ? CGAffineTransformMakeTranslation(0, 0.5)
                                            : CGAffineTransformMakeTranslation(0.5, 0);
    const CIImageRef moved = CIImage::imageWithCVPixelBuffer(source)->imageByApplyingTransform(half);
    EXPECT_EQ(moved->extent(), vertical ? CGRectMake(0, 0.5, 1, 3) : CGRectMake(0.5, 0, 3, 1));

    // Three pixels shifted by a half touch four. Half floats are needed because rounding to bytes
    // could err by 0.002, twice the tolerance.
    const CVPixelBufferRef rendered =
        vertical ? makeBuffer(1, 4, kCVPixelFormatType_64RGBAHalf) : makeBuffer(4, 1, kCVPixelFormatType_64RGBAHalf);
    srgbContext()->render(moved, rendered);
    for (size_t i = 0; i < 4; ++i) {
      // Pixel i is premultiplied: the red of the first is 1 × 0.5.
      std::array<double, 4> premultiplied = expected[i];
      for (int channel = 0; channel < 3; ++channel)
        premultiplied[channel] *= premultiplied[3];
      expectNear(vertical ? halfAt(*rendered, 0, 3 - i) : halfAt(*rendered, i, 0), premultiplied,
                 (vertical ? "row " : "column ") + std::to_string(i));
    }
  }
}

TEST(CIImageTest, AQuarterTurnMovesEachPixelWhole) {
  const CVPixelBufferRef source = makeBuffer(3, 2);
  // Blue encodes the column and green the row, so all six pixels differ and a misplaced one is
  // noticed.
  for (size_t row = 0; row < 2; ++row) {
    for (size_t x = 0; x < 3; ++x)
      setBgra(*source, x, row, {uint8_t(10 + x), uint8_t(20 + row), 30, 255});
  }
  // (x, y) → (-y, x), then right by the image's height to come back into view.
  const CIImageRef turned = CIImage::imageWithCVPixelBuffer(source)
                                ->imageByApplyingTransform({0, 1, -1, 0, 0, 0})
                                ->imageByApplyingTransform(CGAffineTransformMakeTranslation(2, 0));
  EXPECT_EQ(turned->extent(), CGRectMake(0, 0, 2, 3));
  const CVPixelBufferRef rendered = makeBuffer(2, 3);
  srgbContext()->render(turned, rendered);
  // The source pixel (i, j), y up, lands on (1 - j, i).
  for (size_t i = 0; i < 3; ++i) {
    // For example, the source pixel (2, 0), in row 1, holds {12, 21, 30, 255} and is expected at x
    // = 1 in row 0 of the result.
    for (size_t j = 0; j < 2; ++j)
      EXPECT_EQ(bgraAt(*rendered, 1 - j, 2 - i), bgraAt(*source, i, 1 - j)) << i << ", " << j;
  }
}

TEST(CIImageTest, CompositingOverAHalfTransparentForeground) {
  const CVPixelBufferRef foreground = makeBuffer(2, 1);
  setBgra(*foreground, 0, 0, {0, 0, 128, 128});  // red at half alpha, premultiplied
  const CIImageRef blue = CIImage::imageWithColor(CIColor::colorWithRed(0, 0, 1));
  const CIImageRef composite = CIImage::imageWithCVPixelBuffer(foreground)->imageByCompositingOverImage(blue);
  EXPECT_TRUE(CGRectIsInfinite(composite->extent()));

  const CVPixelBufferRef rendered = makeBuffer(3, 1, kCVPixelFormatType_64RGBAHalf);
  srgbContext()->render(composite, rendered);
  // Over an opaque blue the result is opaque, with alpha parts red and 1 - alpha parts blue in
  // linear light: 0.502 and 0.498, encoded as about 0.737 and 0.734.
  const double alpha = 128 / 255.0;
  expectNear(halfAt(*rendered, 0, 0), {linearToSrgb(alpha), 0, linearToSrgb(1 - alpha), 1}, "half red");
  expectNear(halfAt(*rendered, 1, 0), {0, 0, 1, 1}, "transparent foreground");
  expectNear(halfAt(*rendered, 2, 0), {0, 0, 1, 1}, "beyond the foreground");

  const CIImageRef moved = CIImage::imageWithCVPixelBuffer(makeBuffer(4, 4))
                               ->imageByApplyingTransform(CGAffineTransformMakeTranslation(10, 10));
  // The extent of a composite is the smallest rectangle around both: 10 to 14 joined with 0 to 4
  // gives 0 to 14 on each axis.
  EXPECT_EQ(moved->imageByCompositingOverImage(CIImage::imageWithCVPixelBuffer(makeBuffer(4, 4)))->extent(),
            CGRectMake(0, 0, 14, 14));
}

// A minimal display profile: sRGB's colorants (adapted to D50) and a pure gamma curve.
Bytes gammaProfile(double gamma) {
  Bytes profile(128, 0);
  // Writes big-endian, as ICC profiles require, and grows the vector with zeros when the field
  // lies past its end; the reserved words after each type signature are zero for that reason.
  auto put32 = [&](size_t offset, uint32_t value) {
    if (profile.size() < offset + 4)
      profile.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i)
      profile[offset + i] = uint8_t(value >> (24 - 8 * i));
  };
  auto putTag = [&](size_t offset, const char* text) {
    put32(offset, 0);
    std::memcpy(profile.data() + offset, text, 4);
  };
  // Signed 16.16 fixed point: 1.0 becomes 65536 and 0.9642 becomes 63190.
  auto fixed = [](double value) { return uint32_t(int32_t(std::lround(value * 65536))); };
  put32(8, 0x02100000);
  putTag(12, "mntr");
  putTag(16, "RGB ");
  putTag(20, "XYZ ");
  putTag(36, "acsp");
  put32(68, fixed(0.9642));
  put32(72, fixed(1.0));
  put32(76, fixed(0.8249));

  const double xyz[4][3] = {{0.4360747, 0.2225045, 0.0139322},
                            {0.3850649, 0.7168786, 0.0971045},
                            {0.1430804, 0.0606169, 0.7141733},
                            {0.9642, 1.0, 0.8249}};
  const char* signatures[7] = {"rXYZ", "gXYZ", "bXYZ", "wtpt", "rTRC", "gTRC", "bTRC"};
  const size_t table = 128;
  put32(table, 7);
  // The table is a count and seven 12-byte entries of signature, offset and size, so the data
  // starts at 128 + 4 + 84 = 216. Four 20-byte XYZ tags follow, which puts the curve at 296.
  size_t data = table + 4 + 7 * 12;
  for (int i = 0; i < 4; ++i) {
    putTag(table + 4 + i * 12, signatures[i]);
    put32(table + 8 + i * 12, uint32_t(data));
    put32(table + 12 + i * 12, 20);
    putTag(data, "XYZ ");
    for (int c = 0; c < 3; ++c)
      put32(data + 8 + c * 4, fixed(xyz[i][c]));
    data += 20;
  }
  // Has to come before the two single-byte writes below, which index the vector without growing
  // it.
  put32(data + 12, 0);  // the curve's last two bytes, and padding
  putTag(data, "curv");
  put32(data + 8, 1);
  // A curve with one entry is a gamma in 8.8 fixed point: 2.2 is stored as 563 = 0x0233, so the
  // bytes are 2 and 51.
  profile[data + 12] = uint8_t(std::lround(gamma * 256) >> 8);
  profile[data + 13] = uint8_t(std::lround(gamma * 256) & 0xff);
  for (int i = 4; i < 7; ++i) {  // the three curves share their data
    putTag(table + 4 + i * 12, signatures[i]);
    put32(table + 8 + i * 12, uint32_t(data));
    put32(table + 12 + i * 12, 14);
  }
  profile.resize(data + 16, 0);
  put32(0, uint32_t(profile.size()));
  return profile;
}

TEST(CIImageTest, APixelBufferWithAnEmbeddedProfileIsConverted) {
  const double gamma = 563 / 256.0;  // 2.2 as the profile stores it
  const CVPixelBufferRef source =
      makeBuffer(6, 1, kCVPixelFormatType_32BGRA, CGColorSpace::createWithICCProfile(gammaProfile(gamma)));
  const uint8_t levels[6] = {0, 16, 64, 128, 200, 255};
  for (size_t x = 0; x < 6; ++x)
    setBgra(*source, x, 0, {levels[x], levels[5 - x], levels[x], 255});
  const CVPixelBufferRef rendered = makeBuffer(6, 1, kCVPixelFormatType_64RGBAHalf);
  srgbContext()->render(CIImage::imageWithCVPixelBuffer(source), rendered);
  for (size_t x = 0; x < 6; ++x) {
    // The profile's gamma gives the linear value and the sRGB curve encodes it: level 16 becomes
    // 0.0023 and then about 0.029, well away from the 0.063 of an unconverted byte.
    const double blueAndRed = linearToSrgb(std::pow(levels[x] / 255.0, gamma));
    const double green = linearToSrgb(std::pow(levels[5 - x] / 255.0, gamma));
    // The profile's colorants, rounded to 16 fractional bits, are not exactly the working space's:
    // a ten-thousandth of a primary leaks into the others, which the steep start of the sRGB
    // curve makes a thousandth at black (a third of an 8-bit step).
    expectNear(halfAt(*rendered, x, 0), {blueAndRed, green, blueAndRed, 1}, "level " + std::to_string(levels[x]),
               2e-3);
  }
}

// A profile of lookup tables rather than curves and a matrix, whose device values are sRGB's with
// red and blue swapped. The colour management library samples the tables from its own sRGB.
Bytes swappedChannelsTableProfile() {
  // Reaches the samplers through the cargo pointer, since the library takes plain function
  // pointers and a lambda that converts to one cannot capture.
  struct Transforms {
    cmsHTRANSFORM toLab;
    cmsHTRANSFORM fromLab;
  };
  // Device to Lab: the channels are swapped first to get sRGB, then transformed. A result of zero
  // would stop the sampling.
  auto toLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> int {
    const cmsUInt16Number swapped[3] = {in[2], in[1], in[0]};
    cmsDoTransform(static_cast<Transforms*>(cargo)->toLab, swapped, out, 1);
    return 1;
  };
  auto fromLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> int {
    cmsUInt16Number rgb[3];
    cmsDoTransform(static_cast<Transforms*>(cargo)->fromLab, in, rgb, 1);
    out[0] = rgb[2];
    out[1] = rgb[1];
    out[2] = rgb[0];
    return 1;
  };
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  // Lab is in the version 2 encoding on both sides because the profile below is declared as
  // version 2.1 and its tables are read that way.
  Transforms transforms{
      cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC, 0),
      cmsCreateTransform(lab, TYPE_LabV2_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0)};
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigDisplayClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  // The first table serves when the profile describes a source, the second when it describes an
  // output, so the test below needs both.
  const std::pair<cmsTagSignature, cmsSAMPLER16> tables[] = {{cmsSigAToB0Tag, toLab}, {cmsSigBToA0Tag, fromLab}};
  for (const auto& [tag, sampler] : tables) {
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
    cmsStageSampleCLut16bit(grid, sampler, &transforms, 0);
    // The pipeline now owns the grid, so freeing it frees both; the profile keeps its own copy of
    // the tag.
    cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
    cmsWriteTag(profile, tag, pipeline);
    cmsPipelineFree(pipeline);
  }
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsDeleteTransform(transforms.toLab);
  cmsDeleteTransform(transforms.fromLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return bytes;
}

TEST(CIImageTest, PixelBuffersAndContextsWithATableProfileConvert) {
  const Bytes profile = swappedChannelsTableProfile();
  ASSERT_GT(profile.size(), 128u);
  const CGColorSpaceRef swapped = CGColorSpace::createWithICCProfile(profile);
  const CVPixelBufferRef source = makeBuffer(2, 1, kCVPixelFormatType_32BGRA, swapped);
  // In this space the byte stored as blue is sRGB's red, so {80, 120, 170} must come out as {170,
  // 120, 80}; alpha is untouched.
  setBgra(*source, 0, 0, {80, 120, 170, 255});
  setBgra(*source, 1, 0, {50, 60, 90, 128});
  const CVPixelBufferRef srgb = makeBuffer(2, 1);
  srgbContext()->render(CIImage::imageWithCVPixelBuffer(source), srgb);
  // The tables' grid and 16-bit Lab cost a byte or two (more for dark, saturated colours, which
  // these are not).
  const Bgra expected[2] = {{170, 120, 80, 255}, {90, 60, 50, 128}};
  for (size_t x = 0; x < 2; ++x) {
    for (size_t channel = 0; channel < 4; ++channel)
      EXPECT_NEAR(bgraAt(*srgb, x, 0)[channel], expected[x][channel], 2) << x << ", " << channel;
  }

  // The reverse trip, through the profile's other table: the destination carries no colour space,
  // and the context's option sets the output. The allowance is 3 since the errors of two
  // conversions add up.
  const CVPixelBufferRef back = makeBuffer(2, 1);
  CIContext::contextWithOptions({{kCIContextOutputColorSpace, swapped}})
      ->render(CIImage::imageWithCVPixelBuffer(srgb), back);
  for (size_t x = 0; x < 2; ++x) {
    for (size_t channel = 0; channel < 4; ++channel)
      EXPECT_NEAR(bgraAt(*back, x, 0)[channel], bgraAt(*source, x, 0)[channel], 3) << x << ", " << channel;
  }
}

}  // namespace
}  // namespace platform
