/*
 * Checks colour kernels from source text to rendered floats. A test compiles a string into
 * kernels, applies one to arguments over an extent, then has the resulting image's recipe fill a
 * region. FunctionRecipe supplies input whose pixels follow from their position, so a test can
 * work out each expected output for itself. Refused sources give an empty list and refused
 * arguments a null image, while an input that cannot render shows later, as a false return from
 * render. A RecordingLog has to exist before the call whose messages it is to catch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreimage/CIColorKernel.h"
#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CIVector.h"
#include "platform/coreimage/ImageRecipe.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedTemporaryDirectory.h"

namespace {

using namespace platform;
using platform::testing::RecordingLog;
using Kind = CIColorKernel::ParameterKind;
using Pixel = std::array<float, 4>;

// An input image whose pixels a function of their position gives, over a whole-pixel extent. It
// remembers the regions it was asked for and can be made to fail.
class FunctionRecipe : public ImageRecipe {
 public:
  // With fails set, render still writes its pixels and differs in its return value alone, so a
  // caller that ignored the result would see plausible colours.
  FunctionRecipe(CGRect extent,
                 std::function<Pixel(int64_t x, int64_t y)> pixel,
                 bool fails = false)
      : m_extent(extent), m_pixel(std::move(pixel)), m_fails(fails) {}

  CGRect extent() const override { return m_extent; }
  // The lock covers the recording and not the pixel function, which several threads may be running
  // at once. A function passed in must therefore not change shared state.
  bool render(const PixelRegion& region, float* out) const override {
    {
      std::lock_guard lock(m_lock);
      m_regions.push_back(region);
    }
    for (int64_t row = 0; row < region.height; ++row) {
      for (int64_t column = 0; column < region.width; ++column) {
        const int64_t x = region.x + column;
        const int64_t y = region.y + row;
        // Half-open on both axes: an extent of (2, 0, 4, 3) takes in columns 2 to 5 but not 6. The
        // pixel function is called for inside positions alone, which lets row() index its vector
        // by x without a check.
        const bool inside = x >= m_extent.origin.x && x < m_extent.origin.x + m_extent.size.width &&
                            y >= m_extent.origin.y && y < m_extent.origin.y + m_extent.size.height;
        const Pixel pixel = inside ? m_pixel(x, y) : Pixel{};
        std::copy(pixel.begin(), pixel.end(), out + (row * region.width + column) * 4);
      }
    }
    return !m_fails;
  }

  std::vector<PixelRegion> regions() const {
    std::lock_guard lock(m_lock);
    return m_regions;
  }

 private:
  CGRect m_extent;
  std::function<Pixel(int64_t, int64_t)> m_pixel;
  bool m_fails;
  mutable std::mutex m_lock;
  mutable std::vector<PixelRegion> m_regions;  // guarded by m_lock
};

CIImageRef imageOf(const std::shared_ptr<FunctionRecipe>& recipe) {
  return CIImage::imageWithRecipe(recipe);
}

// (x, y, 0, 1) at (x, y).
std::shared_ptr<FunctionRecipe> positions(CGRect extent) {
  return std::make_shared<FunctionRecipe>(extent, [](int64_t x, int64_t y) {
    return Pixel{static_cast<float>(x), static_cast<float>(y), 0, 1};
  });
}

// The pixels in a row, left to right, over (0, 0, count, 1).
std::shared_ptr<FunctionRecipe> row(std::vector<Pixel> pixels) {
  const double width = static_cast<double>(pixels.size());
  // The lambda keeps its own copy because the recipe outlives this call. The extent is as wide as
  // the vector is long, so x stays a valid index.
  return std::make_shared<FunctionRecipe>(CGRectMake(0, 0, width, 1),
                                          [pixels](int64_t x, int64_t) { return pixels[x]; });
}

// Null stands for no kernel as well as for several, so a test's ASSERT_NE on the result also
// checks that the source gave exactly one.
CIColorKernelRef onlyKernel(const std::string& source) {
  const std::vector<CIColorKernelRef> kernels = CIColorKernel::kernelsWithString(source);
  return kernels.size() == 1 ? kernels[0] : nullptr;
}

// Needs a non-null image. A failed render is recorded as a test failure without stopping the
// helper, so callers still get region.pixelCount() pixels, row by row, and can index them by (y -
// region.y) * region.width + (x - region.x).
std::vector<Pixel> render(const CIImageRef& image, const PixelRegion& region) {
  std::vector<float> floats(region.pixelCount() * 4, -99.0f);  // what an unwritten pixel shows
  EXPECT_TRUE(image->recipe()->render(region, floats.data()));
  std::vector<Pixel> pixels(region.pixelCount());
  for (size_t i = 0; i < pixels.size(); ++i)
    std::copy_n(floats.begin() + i * 4, 4, pixels[i].begin());
  return pixels;
}

bool anyLineContains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// The source mixes in what a search for the keyword could trip over: kernels inside both comment
// styles, a plain helper function that a kernel calls, a const parameter, a brace on its own line
// and a (void) list, which has to count as no parameters.
TEST(CIColorKernelTest, FindsEveryColourKernelOfASourceInOrder) {
  const std::vector<CIColorKernelRef> kernels = CIColorKernel::kernelsWithString(R"(
// colorkernel float4 commentedOut(sample_t s) { return s; }
/* colorkernel float4 alsoCommentedOut(float x)
   { return (float4)(x); } */
float gain(float x) { return x * 2.0f; }
colorkernel float4 first(sample_t image, float amount) { return image * gain(amount); }
colorkernel float4 second(float2 a, const float3 b, float4 c)
{
  return (float4)(a, b.x, c.w);
}
colorkernel float4 third(void) { return (float4)(1.0f); }
colorkernel float4 fourth(sample_t a, sample_t b) { return a + b; }
)");
  ASSERT_EQ(kernels.size(), 4u);
  EXPECT_EQ(kernels[0]->name(), "first");
  EXPECT_EQ(kernels[0]->parameterKinds(), (std::vector<Kind>{Kind::Sample, Kind::Float}));
  EXPECT_EQ(kernels[1]->name(), "second");
  EXPECT_EQ(kernels[1]->parameterKinds(),
            (std::vector<Kind>{Kind::Float2, Kind::Float3, Kind::Float4}));
  EXPECT_EQ(kernels[2]->name(), "third");
  EXPECT_EQ(kernels[2]->parameterKinds(), std::vector<Kind>{});
  EXPECT_EQ(kernels[3]->name(), "fourth");
  EXPECT_EQ(kernels[3]->parameterKinds(), (std::vector<Kind>{Kind::Sample, Kind::Sample}));
}

TEST(CIColorKernelTest, RefusesSourcesWithoutUsableKernelsAndSaysWhy) {
  struct Case {
    const char* source;
    const char* logged;
  };
  const Case cases[] = {
      {"colorkernel float4 f(int n) { return (float4)(n); }", "parameter 1 (int n)"},
      {"colorkernel float4 f(sample_t s, __global float* p) { return s; }", "parameter 2"},
      {"colorkernel float3 f(sample_t s) { return s.xyz; }", "must answer float4"},
      {"float4 plain(float4 c) { return c; }", "declares no colorkernel"},
      {"// colorkernel float4 f(sample_t s) { return s; }\n", "declares no colorkernel"},
      // The compiler's own message, naming what it stumbled on and the line in this source.
      {"colorkernel float4 f(sample_t s) { return s * undefined_gain; }", "undefined_gain"},
      {"\n\ncolorkernel float4 f(sample_t s) {\n  return s\n}\n", ":4:"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.source);
    RecordingLog log;
    EXPECT_TRUE(CIColorKernel::kernelsWithString(test.source).empty());
    EXPECT_TRUE(anyLineContains(log.lines(), test.logged)) << joinedLines(log.lines());
  }
}

TEST(CIColorKernelTest, RefusesArgumentsThatDoNotMatchTheParameters) {
  const CIColorKernelRef kernel = onlyKernel(
      "colorkernel float4 tinted(sample_t image, float amount, float3 tint) {\n"
      "  return image * amount + (float4)(tint, 0.0f);\n"
      "}\n");
  ASSERT_NE(kernel, nullptr);
  const CIImageRef image = imageOf(positions(CGRectMake(0, 0, 2, 2)));
  const CIVector tint = CIVector::vectorWithX(0.1, 0.2, 0.3);
  const CGRect extent = CGRectMake(0, 0, 2, 2);
  // The matching call comes first, to show that the kernel and these arguments work together; each
  // refusal below then comes from the one thing its case changes.
  ASSERT_NE(kernel->applyWithExtent(extent, {image, Value::real(0.5), tint}), nullptr);

  struct Case {
    std::vector<CIKernelArgument> arguments;
    const char* logged;
  };
  // Arguments are counted from 1 in the messages. A vector has to have exactly as many components
  // as its parameter: for the float3, both two and four are refused, and a one-component vector
  // does not pass for a float.
  const Case cases[] = {
      {{}, "takes 3 arguments, not 0"},
      {{image, Value::real(0.5), tint, Value::real(1)}, "takes 3 arguments, not 4"},
      {{CIImageRef(), Value::real(0.5), tint}, "argument 1"},
      {{Value::real(0.5), Value::real(0.5), tint}, "argument 1"},
      {{image, Value("half"), tint}, "argument 2"},
      {{image, CIVector::vectorWithX(0.5), tint}, "argument 2"},
      {{image, image, tint}, "argument 2"},
      {{image, Value::real(0.5), CIVector::vectorWithX(0.1, 0.2)}, "argument 3"},
      {{image, Value::real(0.5), CIVector::vectorWithX(0.1, 0.2, 0.3, 0.4)}, "argument 3"},
      {{image, Value::real(0.5), Value::real(0.1)}, "argument 3"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    RecordingLog log;
    EXPECT_EQ(kernel->applyWithExtent(extent, cases[i].arguments), nullptr);
    // One refusal gives one line, naming the kernel as well as the argument. The assertion is
    // fatal because the next checks read lines()[0].
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("tinted"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find(cases[i].logged), std::string::npos) << log.lines()[0];
  }
}

TEST(CIColorKernelTest, ValuesReachTheKernelExactly) {
  // Each pixel shows some of the values: one given to the wrong parameter, or rounded on the way
  // (each is compared with its nearest float), shows.
  const CIColorKernelRef kernel = onlyKernel(R"(
colorkernel float4 spread(float a, float2 b, float3 c, float4 d, float e, sample_t which) {
  int i = (int)which.x;
  if (i == 0) return (float4)(a, b, e);
  if (i == 1) return (float4)(c, 0.0f);
  return d;
}
)");
  ASSERT_NE(kernel, nullptr);
  // The last argument is a position image, so which.x is the column and selects the branch: pixel
  // 0 shows a, b and e, pixel 1 shows c, pixel 2 shows d. The integer -3 goes to a float parameter
  // and must arrive as -3.0f.
  const CIImageRef image = kernel->applyWithExtent(
      CGRectMake(0, 0, 3, 1),
      {Value::real(0.1), CIVector::vectorWithX(-2.5, 1e-3), CIVector::vectorWithX(3.25, -0.7, 1e6),
       CIVector::vectorWithX(0.2, 0.4, 0.6, 0.8), Value::integer(-3),
       imageOf(positions(CGRectMake(0, 0, 3, 1)))});
  ASSERT_NE(image, nullptr);
  const std::vector<Pixel> pixels = render(image, {0, 0, 3, 1});
  EXPECT_EQ(pixels[0], (Pixel{0.1f, -2.5f, 1e-3f, -3.0f}));
  EXPECT_EQ(pixels[1], (Pixel{3.25f, -0.7f, 1e6f, 0.0f}));
  EXPECT_EQ(pixels[2], (Pixel{0.2f, 0.4f, 0.6f, 0.8f}));
}

TEST(CIColorKernelTest, CombinesTwoImagesPixelByPixel) {
  const CIColorKernelRef kernel =
      onlyKernel("colorkernel float4 difference(sample_t a, sample_t b) { return a - 2.0f * b; }");
  ASSERT_NE(kernel, nullptr);
  // Two inputs that overlap in part; each is transparent outside its own extent.
  const auto a = std::make_shared<FunctionRecipe>(CGRectMake(0, 0, 4, 3), [](int64_t x, int64_t y) {
    return Pixel{static_cast<float>(x), static_cast<float>(y), 1, 1};
  });
  const auto b = std::make_shared<FunctionRecipe>(CGRectMake(2, 0, 4, 3), [](int64_t x, int64_t y) {
    return Pixel{static_cast<float>(y), static_cast<float>(10 * x), 0.5f, 0.25f};
  });
  const CIImageRef image =
      kernel->applyWithExtent(CGRectMake(0, 0, 6, 3), {imageOf(a), imageOf(b)});
  ASSERT_NE(image, nullptr);
  // At (3, 1) both inputs count: a gives (3, 1, 1, 1) and b gives (1, 30, 0.5, 0.25), so the
  // result is (1, -59, 0, 0.5). At (5, 1) a is transparent and the result is -2 * b = (-2, -100,
  // -1, -0.5); negative values must survive.
  const std::vector<Pixel> pixels = render(image, {0, 0, 6, 3});
  for (int64_t y = 0; y < 3; ++y) {
    for (int64_t x = 0; x < 6; ++x) {
      const float fx = static_cast<float>(x);
      const float fy = static_cast<float>(y);
      const Pixel inA = x < 4 ? Pixel{fx, fy, 1, 1} : Pixel{};
      const Pixel inB = x >= 2 ? Pixel{fy, 10 * fx, 0.5f, 0.25f} : Pixel{};
      const Pixel expected{inA[0] - 2 * inB[0], inA[1] - 2 * inB[1], inA[2] - 2 * inB[2],
                           inA[3] - 2 * inB[3]};
      EXPECT_EQ(pixels[y * 6 + x], expected) << "at " << x << ", " << y;
    }
  }
}

TEST(CIColorKernelTest, PixelsOutsideTheExtentAreTransparent) {
  const CIColorKernelRef kernel =
      onlyKernel("colorkernel float4 plusOne(sample_t s) { return s + 1.0f; }");
  ASSERT_NE(kernel, nullptr);
  // Pixel centres inside (0.4, 1.6)…(3.4, 3.6): columns 0 to 2, rows 2 and 3.
  const PixelRegion covered{0, 2, 3, 2};
  struct Case {
    PixelRegion region;
    std::vector<PixelRegion> inputRegions;  // what the input is asked for
  };
  const Case cases[] = {
      {{-1, 0, 6, 6}, {covered}},      // around the extent
      {{0, 0, 3, 6}, {covered}},       // the extent's columns, more rows
      {{1, 3, 5, 1}, {{1, 3, 2, 1}}},  // overlapping one corner
      {covered, {covered}},            // the extent's pixels exactly
      {{5, 5, 2, 2}, {}},              // outside it: the input is not read
  };
  for (const Case& test : cases) {
    const PixelRegion& region = test.region;
    SCOPED_TRACE(::testing::Message()
                 << region.x << ", " << region.y << ", " << region.width << " × " << region.height);
    // The input reaches far past each region tested, so transparency around the edge can come from
    // the kernel image's extent alone. Since the kernel adds 1, running it there even on
    // transparent input would show as ones.
    const std::shared_ptr<FunctionRecipe> input = positions(CGRectMake(-100, -100, 200, 200));
    const CIImageRef image =
        kernel->applyWithExtent(CGRectMake(0.4, 1.6, 3.0, 2.0), {imageOf(input)});
    ASSERT_NE(image, nullptr);
    const std::vector<Pixel> pixels = render(image, region);
    for (int64_t y = region.y; y < region.y + region.height; ++y) {
      for (int64_t x = region.x; x < region.x + region.width; ++x) {
        const bool inside = x >= 0 && x < 3 && y >= 2 && y < 4;
        const Pixel expected =
            inside ? Pixel{static_cast<float>(x + 1), static_cast<float>(y + 1), 1, 2} : Pixel{};
        EXPECT_EQ(pixels[(y - region.y) * region.width + (x - region.x)], expected)
            << "at " << x << ", " << y;
      }
    }
    // The number of requests is compared as well as their bounds: asking the input twice, or for
    // pixels beyond the covered part, fails. The input is new for each case, so its list starts
    // empty.
    EXPECT_EQ(input->regions(), test.inputRegions);
  }
}

TEST(CIColorKernelTest, RegionsLargerThanOneRunComeOutWhole) {
  // Enough pixels for a render to run in more than one band of rows, with rows the kernel
  // writes whole and rows narrower than the region.
  const CIColorKernelRef kernel =
      onlyKernel("colorkernel float4 twice(sample_t s) { return 2.0f * s; }");
  ASSERT_NE(kernel, nullptr);
  const CGRect extent = CGRectMake(0, 0, 4097, 1030);
  const CIImageRef image = kernel->applyWithExtent(extent, {imageOf(positions(extent))});
  ASSERT_NE(image, nullptr);
  // The first region matches the extent exactly. The second adds a column on either side, x = -1
  // and x = 4097, so each of its rows must keep a transparent pixel at both ends, also where one
  // band meets the next.
  for (const PixelRegion& region :
       {PixelRegion{0, 0, 4097, 1030}, PixelRegion{-1, 0, 4099, 1030}}) {
    SCOPED_TRACE(region.width);
    const std::vector<Pixel> pixels = render(image, region);
    // Counts wrong pixels and asserts once, as a region holds over four million of them.
    int64_t wrong = 0;
    for (int64_t y = region.y; y < region.y + region.height; ++y) {
      for (int64_t x = region.x; x < region.x + region.width; ++x) {
        const bool inside = x >= 0 && x < 4097;
        const Pixel expected =
            inside ? Pixel{2.0f * static_cast<float>(x), 2.0f * static_cast<float>(y), 0, 2}
                   : Pixel{};
        wrong += pixels[(y - region.y) * region.width + (x - region.x)] != expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(CIColorKernelTest, AnInputThatCannotRenderFailsTheRender) {
  const CIColorKernelRef kernel = onlyKernel("colorkernel float4 same(sample_t s) { return s; }");
  ASSERT_NE(kernel, nullptr);
  const auto broken = std::make_shared<FunctionRecipe>(
      CGRectMake(0, 0, 2, 2),
      [](int64_t, int64_t) {
        return Pixel{1, 1, 1, 1};
      },
      true);
  // Applying succeeds although the input cannot render, because its failure comes to light when
  // pixels are asked for. The log starts after this call, so the expected message has to come from
  // the render.
  const CIImageRef image = kernel->applyWithExtent(CGRectMake(0, 0, 2, 2), {imageOf(broken)});
  ASSERT_NE(image, nullptr);
  RecordingLog log;
  std::vector<float> out(16);
  EXPECT_FALSE(image->recipe()->render({0, 0, 2, 2}, out.data()));
  EXPECT_TRUE(anyLineContains(log.lines(), "same: the image of argument 1 could not be rendered"))
      << joinedLines(log.lines());
}

TEST(CIColorKernelTest, PremultiplyAndUnpremultiplyUndoEachOther) {
  const std::vector<CIColorKernelRef> kernels = CIColorKernel::kernelsWithString(R"(
colorkernel float4 unpremultiplied(sample_t s) { return unpremultiply(s); }
colorkernel float4 roundTrip(sample_t s) { return premultiply(unpremultiply(s)); }
)");
  ASSERT_EQ(kernels.size(), 2u);
  // Halves and quarters divide exactly, so equality is a fair check: (0.25, 0.5, 0.125) over alpha
  // 0.5 gives (0.5, 1, 0.25). The second pixel has colour but zero alpha, where dividing has no
  // answer. The third has alpha 1 and values outside 0 to 1, which must not be clamped.
  const std::vector<Pixel> inputs = {
      {0.25f, 0.5f, 0.125f, 0.5f}, {0.3f, 0.2f, 0.1f, 0.0f}, {2, -1, 0, 1}};
  const CIImageRef input = imageOf(row(inputs));
  const CGRect extent = CGRectMake(0, 0, 3, 1);
  const std::vector<Pixel> unpremultiplied =
      render(kernels[0]->applyWithExtent(extent, {input}), {0, 0, 3, 1});
  EXPECT_EQ(unpremultiplied[0], (Pixel{0.5f, 1.0f, 0.25f, 0.5f}));
  EXPECT_EQ(unpremultiplied[1], (Pixel{0, 0, 0, 0}));  // no colour without alpha
  EXPECT_EQ(unpremultiplied[2], (Pixel{2, -1, 0, 1}));
  const std::vector<Pixel> roundTrip =
      render(kernels[1]->applyWithExtent(extent, {input}), {0, 0, 3, 1});
  EXPECT_EQ(roundTrip[0], inputs[0]);
  // The round trip cannot restore this pixel: its colour was dropped when alpha was found to be
  // zero.
  EXPECT_EQ(roundTrip[1], (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(roundTrip[2], inputs[2]);
}

TEST(CIColorKernelTest, SRGBCurveFollowsItsFormulaOnBothSidesOfZero) {
  const std::vector<CIColorKernelRef> kernels = CIColorKernel::kernelsWithString(R"(
colorkernel float4 toLinear(sample_t s) { return (float4)(srgb_to_linear(s.xyz), s.w); }
colorkernel float4 toSRGB(sample_t s) { return (float4)(linear_to_srgb(s.xyz), s.w); }
)");
  ASSERT_EQ(kernels.size(), 2u);
  // The formula is applied to the magnitude and the sign put back, so the curve is odd: 0.5 gives
  // about 0.214 and -0.5 about -0.214. Working in double keeps the reference more precise than the
  // floats it judges.
  const auto decoded = [](double v) {
    const double a = std::fabs(v);
    return std::copysign(a < 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4), v);
  };
  const auto encoded = [](double v) {
    const double a = std::fabs(v);
    return std::copysign(a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055, v);
  };
  // Both straight parts, both curved parts, the ends and values beyond them.
  const std::vector<float> values = {0.0f, 0.002f, 0.02f,  0.04f, 0.2f,  0.5f,
                                     1.0f, 1.5f,   -0.02f, -0.5f, -1.0f, -2.0f};
  std::vector<Pixel> pixels;
  // Three values share a pixel, so their number must be a multiple of three. Value i ends up in
  // pixel i / 3, channel i % 3: 1.5, at index 7, is the green of pixel 2.
  for (size_t i = 0; i < values.size(); i += 3)
    pixels.push_back({values[i], values[i + 1], values[i + 2], 1});
  const CIImageRef input = imageOf(row(pixels));
  const CGRect extent = CGRectMake(0, 0, static_cast<double>(pixels.size()), 1);
  const PixelRegion region{0, 0, static_cast<int64_t>(pixels.size()), 1};
  const std::vector<Pixel> linear = render(kernels[0]->applyWithExtent(extent, {input}), region);
  const std::vector<Pixel> srgb = render(kernels[1]->applyWithExtent(extent, {input}), region);
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    const double expectedLinear = decoded(values[i]);
    const double expectedSRGB = encoded(values[i]);
    // The tolerance is absolute up to 1 and relative above it: -2 decodes to about -4.95, which
    // allows an error of roughly 1e-5.
    EXPECT_NEAR(linear[i / 3][i % 3], expectedLinear,
                2e-6 * std::max(1.0, std::fabs(expectedLinear)));
    EXPECT_NEAR(srgb[i / 3][i % 3], expectedSRGB, 2e-6 * std::max(1.0, std::fabs(expectedSRGB)));
  }
}

TEST(CIColorKernelTest, NoOpenCLPlatformMeansNoKernels) {
  // The loader reads its list of drivers at the first OpenCL call of a process, so the run that
  // finds none is a fresh process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::_Exit runs no destructors, so the inner scope ends first to let the directory, the
  // environment and the log clean up. The child's log reaches the parent through stderr, and the
  // pattern wants the device message directly before the count. The exit code repeats the verdict.
  EXPECT_EXIT(
      {
        size_t found = 1;
        {
          platform::testing::ScopedTemporaryDirectory noDrivers;
          platform::testing::ScopedEnvironment environment;
          environment.set("OCL_ICD_VENDORS", noDrivers.path()).unset("OCL_ICD_FILENAMES");
          RecordingLog log;
          found = CIColorKernel::kernelsWithString("colorkernel float4 f(sample_t s) { return s; }")
                      .size();
          std::fprintf(stderr, "%s%zu kernels\n", joinedLines(log.lines()).c_str(), found);
        }
        std::_Exit(found == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "no OpenCL device is available\n0 kernels");
}

TEST(CIColorKernelTest, SeveralThreadsRenderOneImageAtOnce) {
  const CIColorKernelRef kernel =
      onlyKernel("colorkernel float4 scaled(sample_t s, float k) { return s * k; }");
  ASSERT_NE(kernel, nullptr);
  const CGRect extent = CGRectMake(0, 0, 64, 48);
  const auto input = std::make_shared<FunctionRecipe>(extent, [](int64_t x, int64_t y) {
    return Pixel{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x * y), 1};
  });
  const CIImageRef image = kernel->applyWithExtent(extent, {imageOf(input), Value::real(0.5)});
  ASSERT_NE(image, nullptr);
  // Whole images and regions that stick out, so that renders of both kinds overlap.
  const PixelRegion regions[] = {{0, 0, 64, 48}, {-5, 7, 40, 50}, {30, -2, 40, 20}, {0, 10, 64, 5}};
  constexpr int kThreads = 4;
  constexpr int kRendersPerThread = 25;
  // Each thread writes to its own element, so no lock is needed, and the counts are read after all
  // threads have been joined.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kRendersPerThread; ++n) {
        // Threads start at different regions and move on in step: in round 0 threads 0 to 3 take
        // regions 0 to 3, in round 1 they take 1, 2, 3 and 0. Different shapes are thus likely to
        // be in flight together.
        const PixelRegion& region = regions[(t + n) % std::size(regions)];
        std::vector<float> out(region.pixelCount() * 4, -1.0f);
        if (!image->recipe()->render(region, out.data())) {
          ++wrong[t];
          continue;
        }
        for (int64_t i = 0; i < region.pixelCount(); ++i) {
          // Turns the running index back into a position: in the region {-5, 7, 40, 50}, index 47
          // is column 7 of row 1, hence (2, 8).
          const int64_t x = region.x + i % region.width;
          const int64_t y = region.y + i / region.width;
          const bool inside = x >= 0 && x < 64 && y >= 0 && y < 48;
          const Pixel expected =
              inside ? Pixel{0.5f * static_cast<float>(x), 0.5f * static_cast<float>(y),
                             0.5f * static_cast<float>(x * y), 0.5f}
                     : Pixel{};
          wrong[t] += !std::equal(expected.begin(), expected.end(), out.begin() + i * 4);
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
