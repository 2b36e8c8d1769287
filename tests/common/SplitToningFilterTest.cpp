/*
 * Tests SplitToningFilter from its declared inputs down to rendered pixels. Most tests call
 * setDefaults, set the image, the gamma flag and a tint, and then ask for outputImage; setDefaults
 * goes first because it overwrites the ten numeric inputs. A recording subclass sits at
 * applyKernel, between the filter and its kernel, to show which arguments are passed or that the
 * kernel was not used. Further tests run the kernel directly, compare its stored source with the
 * file on disk, start the scrambler as a child process, and use the filter from two threads.
 */
#include "common/SplitToningFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/SplitToningKernelSource.h"
#include "platform/coreimage/CIColorKernel.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "tests/common/RenderingTestSupport.h"

namespace lumetra {
namespace {

using platform::CIImageRef;
using platform::CIKernelArgument;
using platform::CIVector;
using platform::Value;
using renderingtest::RGBA;

// Both macros must expand to string literals, since they are joined to the text after them at
// compile time. The scrambler has to be built before these tests run.
const std::string kKernelFile = LUMETRA_SOURCE_DIR "/resources/kernels/SplitToning.cl";
const std::string kScrambler = LUMETRA_BINARY_DIR "/tools/kernel-scrambler/kernel-scrambler";

// Reads raw bytes, so line endings and zero bytes survive. A file that can't be opened gives an
// empty string, so callers must check for that themselves.
std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A filter that shows what it hands the kernel, and still hands it over.
class RecordingFilter : public SplitToningFilter {
 public:
  // Stays empty until applyKernel is called, which lets a test prove that the kernel was skipped.
  // It is mutable because applyKernel is const.
  mutable std::optional<platform::CGRect> extent;
  // Holds the arguments of the latest call only.
  mutable std::vector<CIKernelArgument> arguments;

 protected:
  // Works because outputImage reaches the kernel through this virtual method. The arguments are
  // stored before the base class is called, so they can be inspected whatever it returns.
  CIImageRef applyKernel(const platform::CIColorKernel& kernel, const platform::CGRect& kernelExtent,
                         const std::vector<CIKernelArgument>& kernelArguments) const override {
    extent = kernelExtent;
    arguments = kernelArguments;
    return SplitToningFilter::applyKernel(kernel, kernelExtent, kernelArguments);
  }
};

// Dark grey on the left, white on the right, one row.
CIImageRef darkAndWhite() {
  return renderingtest::imageOf(2, 1, [](size_t x, size_t) {
    return x == 0 ? RGBA{50, 50, 50, 255} : RGBA{255, 255, 255, 255};
  });
}

TEST(SplitToningFilterTest, AttributesDescribeTheTenNumericInputs) {
  struct Row {
    const char* input;
    double minimum, sliderMinimum, sliderMaximum, maximum, defaultValue, identity;
  };
  // Luma inputs run from -1 to 1 and the others from 0 to 1. In each row the default equals the
  // identity value, so a filter at its defaults leaves the picture as it is.
  const Row rows[] = {
      {"inputHSBalance", 0, 0, 1, 1, 0.5, 0.5},   {"inputHighlightsHue", 0, 0, 1, 1, 0, 0},
      {"inputHighlightsSat", 0, 0, 1, 1, 0, 0},   {"inputHighlightsLuma", -1, -1, 1, 1, 0, 0},
      {"inputShadowsHue", 0, 0, 1, 1, 0, 0},      {"inputShadowsSat", 0, 0, 1, 1, 0, 0},
      {"inputShadowsLuma", -1, -1, 1, 1, 0, 0},   {"inputOverallHue", 0, 0, 1, 1, 0, 0},
      {"inputOverallSat", 0, 0, 1, 1, 0, 0},      {"inputOverallLuma", -1, -1, 1, 1, 0, 0},
  };
  const platform::ValueDictionary attributes = SplitToningFilter::customAttributes();
  // The image and the gamma flag have no entry here, although inputKeys lists them.
  EXPECT_EQ(attributes.size(), 10u);
  const Value all(attributes);
  for (const Row& row : rows) {
    const Value& entry = all[Value(row.input)];
    ASSERT_TRUE(entry.isDictionary()) << row.input;
    // Six numbers and the attribute type.
    EXPECT_EQ(entry.dictionary().size(), 7u) << row.input;
    const std::pair<const char*, double> numbers[] = {
        {platform::kCIAttributeMin, row.minimum},          {platform::kCIAttributeSliderMin, row.sliderMinimum},
        {platform::kCIAttributeSliderMax, row.sliderMaximum}, {platform::kCIAttributeMax, row.maximum},
        {platform::kCIAttributeDefault, row.defaultValue},  {platform::kCIAttributeIdentity, row.identity},
    };
    for (const auto& [key, number] : numbers) {
      // The type is checked on its own, so a limit stored as integer 1 fails however equality
      // treats integers and reals.
      EXPECT_EQ(entry[Value(key)].type(), Value::Type::Real) << row.input << " " << key;
      EXPECT_EQ(entry[Value(key)], Value::real(number)) << row.input << " " << key;
    }
    EXPECT_EQ(entry[Value(platform::kCIAttributeType)], Value(platform::kCIAttributeTypeScalar));
  }
  // An instance must report the same dictionary as the static method, with nothing added.
  EXPECT_EQ(SplitToningFilter().attributes(), attributes);
}

TEST(SplitToningFilterTest, DefaultsSetBalanceAndTintsAndLeaveImageAndFlag) {
  SplitToningFilter filter;
  // The order counts too, as whole vectors are compared.
  EXPECT_EQ(filter.inputKeys(),
            (std::vector<std::string>{"inputImage", "inputImageIsGammaCorrected", "inputHSBalance",
                                      "inputHighlightsHue", "inputHighlightsSat", "inputHighlightsLuma",
                                      "inputShadowsHue", "inputShadowsSat", "inputShadowsLuma",
                                      "inputOverallHue", "inputOverallSat", "inputOverallLuma"}));
  const CIImageRef image = darkAndWhite();
  filter.setValue(image, "inputImage");
  filter.setValue(Value::integer(1), "inputImageIsGammaCorrected");
  // 0.25 is neither of the defaults, 0.5 and 0, so an input that setDefaults misses will show.
  for (const std::string& key : filter.inputKeys()) {
    if (key != "inputImage" && key != "inputImageIsGammaCorrected")
      filter.setValue(Value::real(0.25), key);
  }
  filter.setDefaults();
  // The image is compared by pointer: setDefaults must keep the very object that was set, and the
  // flag must keep its 1.
  for (const std::string& key : filter.inputKeys()) {
    const platform::CIFilterValue& value = filter.valueForKey(key);
    if (key == "inputImage")
      EXPECT_EQ(std::get<CIImageRef>(value), image);
    else if (key == "inputImageIsGammaCorrected")
      EXPECT_EQ(std::get<Value>(value), Value::integer(1));
    else
      EXPECT_EQ(std::get<Value>(value), Value::real(key == "inputHSBalance" ? 0.5 : 0)) << key;
  }
}

TEST(SplitToningFilterTest, WithoutATintTheOutputIsTheInputImageItself) {
  struct Case {
    const char* name;
    std::function<void(SplitToningFilter&)> setUp;
  };
  // Inputs never set must count as zero, just like an integer 0 or a boolean false. The balance is
  // not a tint: at either end of its range it changes nothing by itself.
  const Case cases[] = {
      {"fresh", [](SplitToningFilter&) {}},
      {"defaults", [](SplitToningFilter& f) { f.setDefaults(); }},
      {"balance only", [](SplitToningFilter& f) { f.setValue(Value::real(1), "inputHSBalance"); }},
      {"defaults, balance 0",
       [](SplitToningFilter& f) {
         f.setDefaults();
         f.setValue(Value::integer(0), "inputHSBalance");
       }},
      {"tints set to 0 explicitly, no gamma flag",
       [](SplitToningFilter& f) {
         f.setValue(Value::integer(0), "inputShadowsSat");
         f.setValue(Value::boolean(false), "inputOverallLuma");
       }},
  };
  const CIImageRef image = darkAndWhite();
  for (const Case& c : cases) {
    RecordingFilter filter;
    filter.setValue(image, "inputImage");
    c.setUp(filter);
    // None of the cases sets the gamma flag, so the image must be returned before a missing flag
    // can matter.
    EXPECT_EQ(filter.outputImage(), image) << c.name;
    // Shows that the image was passed through, not reproduced by the kernel.
    EXPECT_FALSE(filter.extent.has_value()) << c.name;
  }
}

TEST(SplitToningFilterTest, KernelReceivesTheImageThreeVectorsTheBalanceAndTheFlag) {
  struct Case {
    const char* key;
    double value;
    CIVector highlights, shadows, overall;
  };
  const CIVector zero = CIVector::vectorWithX(0, 0, 0);
  // Each case changes one input and leaves the other tints at 0. Hue, saturation and luma become
  // x, y and z of their group's vector, and luma is divided by 20: 1 becomes 0.05 and -1 becomes
  // -0.05. For 0.3 the division comes after widening the float to double.
  const Case cases[] = {
      {"inputShadowsSat", 0.5, zero, CIVector::vectorWithX(0, 0.5, 0), zero},
      {"inputOverallLuma", -1, zero, zero, CIVector::vectorWithX(0, 0, -1.0 / 20)},
      {"inputHighlightsLuma", 1, CIVector::vectorWithX(0, 0, 0.05), zero, zero},
      // Single precision, widened: 0.3 arrives as the float nearest to it.
      {"inputHighlightsHue", 0.3, CIVector::vectorWithX(static_cast<double>(0.3f), 0, 0), zero, zero},
      {"inputShadowsLuma", 0.3, zero, CIVector::vectorWithX(0, 0, static_cast<double>(0.3f) / 20), zero},
      {"inputOverallHue", 0.75, zero, zero, CIVector::vectorWithX(0.75, 0, 0)},
  };
  // Moved off the origin so that a kernel extent assumed to start at (0, 0) would fail.
  const CIImageRef image =
      darkAndWhite()->imageByApplyingTransform(platform::CGAffineTransformMakeTranslation(7, 3));
  for (const Case& c : cases) {
    RecordingFilter filter;
    // Has to come before the settings below, or it would put the balance back to 0.5 and the tint
    // to 0.
    filter.setDefaults();
    filter.setValue(image, "inputImage");
    filter.setValue(Value::integer(1), "inputImageIsGammaCorrected");
    // Differs from the default 0.5, so the check on argument 4 can't pass by accident.
    filter.setValue(Value::real(0.25), "inputHSBalance");
    filter.setValue(Value::real(c.value), c.key);
    const CIImageRef output = filter.outputImage();
    ASSERT_TRUE(output) << c.key;
    EXPECT_NE(output, image);
    EXPECT_EQ(output->extent(), platform::CGRectMake(7, 3, 2, 1));
    // An empty optional is unequal to any rectangle, so this also fails if the kernel was never
    // applied.
    EXPECT_EQ(filter.extent, image->extent());
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(filter.arguments.size(), 6u);
    // The kernel takes its arguments by position: image, highlights, shadows, overall, balance,
    // flag. Changing this order means changing the kernel's parameters with it.
    EXPECT_EQ(std::get<CIImageRef>(filter.arguments[0]), image);
    EXPECT_EQ(std::get<CIVector>(filter.arguments[1]), c.highlights) << c.key;
    EXPECT_EQ(std::get<CIVector>(filter.arguments[2]), c.shadows) << c.key;
    EXPECT_EQ(std::get<CIVector>(filter.arguments[3]), c.overall) << c.key;
    EXPECT_EQ(std::get<Value>(filter.arguments[4]), Value::real(0.25));
    EXPECT_EQ(std::get<Value>(filter.arguments[5]), Value::integer(1));
  }
}

TEST(SplitToningFilterTest, AValueThatIsNotANumberCountsAsATint) {
  // Text that isn't a number reaches the kernel as NaN. NaN is unequal to 0 but not greater than
  // 0, so the filter's test for a tint must let it through, as a comparison with != does.
  const Value values[] = {Value::real(std::numeric_limits<double>::quiet_NaN()), Value("warm")};
  for (const Value& value : values) {
    RecordingFilter filter;
    filter.setDefaults();
    filter.setValue(darkAndWhite(), "inputImage");
    filter.setValue(Value::integer(0), "inputImageIsGammaCorrected");
    filter.setValue(value, "inputOverallHue");
    // The result is ignored; only the recorded arguments matter.
    filter.outputImage();
    ASSERT_EQ(filter.arguments.size(), 6u) << value.description();
    // Argument 3 is the overall vector and X its hue. isnan is needed because NaN doesn't equal
    // itself.
    EXPECT_TRUE(std::isnan(std::get<CIVector>(filter.arguments[3]).X())) << value.description();
  }
}

TEST(SplitToningFilterTest, ATintWithoutImageOrGammaFlagMakesNoImage) {
  struct Case {
    const char* name;
    bool image, flag;
  };
  const Case cases[] = {{"no image", false, true}, {"no flag", true, false}, {"neither", false, false}};
  for (const Case& c : cases) {
    platform::testing::RecordingLog log;
    SplitToningFilter filter;
    filter.setDefaults();
    if (c.image)
      filter.setValue(darkAndWhite(), "inputImage");
    if (c.flag)
      filter.setValue(Value::integer(0), "inputImageIsGammaCorrected");
    filter.setValue(Value::real(0.5), "inputShadowsSat");
    EXPECT_EQ(filter.outputImage(), nullptr) << c.name;
    // One message per attempt, even when both the image and the flag are missing.
    EXPECT_EQ(log.lines().size(), 1u) << c.name;
  }
}

// What the eye sees: a shadow tint colours the dark pixel and leaves white alone, keeping its
// brightness; a shadow lift brightens the dark pixel only.
TEST(SplitToningFilterTest, ShadowSettingsChangeTheShadowsAndNotTheHighlights) {
  // The weights add up to 1, so a grey's luma is its own value: 50 for the dark pixel.
  const auto luma = [](const RGBA& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; };
  const CIImageRef image = renderingtest::imageOf(3, 1, [](size_t x, size_t) {
    // 235 is light but below the maximum, so a shift either way would show, whereas at 255 a
    // brighter result would be clipped and go unnoticed.
    const int grey[] = {50, 235, 255};
    return RGBA{grey[x], grey[x], grey[x], 255};
  });
  {
    SplitToningFilter filter;
    filter.setDefaults();
    filter.setValue(image, "inputImage");
    filter.setValue(Value::integer(0), "inputImageIsGammaCorrected");
    // Hue goes once round the colour circle from 0 to 1, so 2/3 stands for 240 degrees.
    filter.setValue(Value::real(2.0 / 3), "inputShadowsHue");  // blue
    filter.setValue(Value::real(1), "inputShadowsSat");
    const auto buffer = renderingtest::rendered(filter.outputImage(), 3, 1);
    const RGBA dark = renderingtest::pixelAt(buffer, 0, 0);
    EXPECT_GT(dark[2], dark[0] + 20) << dark[0] << "," << dark[1] << "," << dark[2];
    EXPECT_GT(dark[2], dark[1] + 20);
    // Blue weighs little, so it can rise a lot while red and green drop slightly: (45, 45, 114),
    // for example, has a luma of about 50 and passes all three checks.
    EXPECT_NEAR(luma(dark), 50, 2.5);
    EXPECT_EQ(dark[3], 255);
    const RGBA light = renderingtest::pixelAt(buffer, 1, 0);
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(light[channel], 235, 1) << channel;
    EXPECT_EQ(renderingtest::pixelAt(buffer, 2, 0), (RGBA{255, 255, 255, 255}));
  }
  {
    // A new filter, so the blue tint above doesn't carry over. Only luma is raised here; hue and
    // saturation stay 0, which is why the pixel must remain grey.
    SplitToningFilter filter;
    filter.setDefaults();
    filter.setValue(image, "inputImage");
    filter.setValue(Value::integer(0), "inputImageIsGammaCorrected");
    filter.setValue(Value::real(1), "inputShadowsLuma");
    const auto buffer = renderingtest::rendered(filter.outputImage(), 3, 1);
    const RGBA dark = renderingtest::pixelAt(buffer, 0, 0);
    EXPECT_GT(dark[0], 50 + 15);
    EXPECT_EQ(dark[0], dark[1]);  // brighter, still grey
    EXPECT_EQ(dark[1], dark[2]);
    EXPECT_EQ(renderingtest::pixelAt(buffer, 2, 0), (RGBA{255, 255, 255, 255}));
  }
}

// The filter never runs the kernel without a tint, so the kernel itself must also give every
// pixel back when all three tints are zero, linear or not, whatever its alpha.
TEST(SplitToningFilterTest, KernelWithoutTintsGivesThePixelBack) {
  // Builds the kernel from the same text the filter offers, bypassing the filter's shortcut for
  // zero tints.
  const auto kernels = platform::CIColorKernel::kernelsWithString(SplitToningFilter::kernelSource());
  ASSERT_EQ(kernels.size(), 1u);
  // The two pixels that aren't opaque keep their colours at or below alpha, as premultiplied
  // values must be: 60 ≤ 128 and 0 ≤ 0.
  const RGBA pixels[] = {{0, 0, 0, 255},     {12, 200, 90, 255}, {255, 255, 255, 255},
                         {60, 30, 10, 128},  {0, 0, 0, 0},       {250, 3, 128, 255}};
  const CIImageRef image = renderingtest::imageOf(6, 1, [&](size_t x, size_t) { return pixels[x]; });
  const CIVector zero = CIVector::vectorWithX(0, 0, 0);
  for (const int flag : {0, 1}) {
    // Without tints the balance must have no effect, so both ends of its range are tried beside
    // the default.
    for (const double balance : {0.5, 0.0, 1.0}) {
      // Uses the same argument order as the filter, with all three tint vectors zero.
      const CIImageRef output = kernels[0]->applyWithExtent(
          image->extent(), {image, zero, zero, zero, Value::real(balance), Value::integer(flag)});
      const auto buffer = renderingtest::rendered(output, 6, 1);
      for (size_t x = 0; x < 6; ++x) {
        const RGBA got = renderingtest::pixelAt(buffer, x, 0);
        for (int channel = 0; channel < 4; ++channel)
          EXPECT_NEAR(got[channel], pixels[x][channel], 1) << "flag " << flag << " pixel " << x;
      }
    }
  }
}

TEST(SplitToningFilterTest, KernelSourceIsStoredScrambledAndComesBackExactly) {
  const std::string plain = contentsOf(kKernelFile);
  // contentsOf returns an empty string for an unreadable file, and comparing against that would
  // prove nothing.
  ASSERT_FALSE(plain.empty());
  // The stored length is a count of bytes in the plain source.
  EXPECT_EQ(kSplitToningKernelSourceLength, static_cast<int32_t>(plain.size()));
  EXPECT_EQ(SplitToningFilter::kernelSource(), plain);

  // No line of it is in the program, though the program's own texts are.
  const std::string program = contentsOf("/proc/self/exe");
  // A control for the search below: if a text known to be in the program can't be found, finding
  // no kernel line would mean nothing.
  ASSERT_NE(program.find("inputHighlightsLuma"), std::string::npos);
  std::istringstream lines(plain);
  int searched = 0;
  for (std::string line; std::getline(lines, line);) {
    // Short lines, such as a lone brace, could turn up in the program by chance.
    if (line.size() < 24)
      continue;
    ++searched;
    EXPECT_EQ(program.find(line), std::string::npos) << line;
  }
  // Guards against a loop that skipped nearly every line and so passed without checking much.
  EXPECT_GT(searched, 10);
}

TEST(SplitToningFilterTest, ScramblerRefusesSourcesItCannotStore) {
  platform::testing::ScopedTemporaryDirectory folder;
  struct Case {
    const char* name;
    std::string source;
    int status;
  };
  const Case cases[] = {
      {"8-bit byte", "float x;\n// caf\xC3\xA9\n", 1},
      {"zero byte", std::string("float x;\n\0\n", 11), 1},
      {"7-bit text", "float x;\n", 0},
  };
  for (const Case& c : cases) {
    const std::string input = folder.file("kernel.cl");
    const std::string output = folder.file("kernel.cpp");
    // All cases share one output path, so a file found after the run must come from that run.
    std::filesystem::remove(output);
    // The temporary stream closes at the end of this statement, which puts the bytes in the file
    // before the child process reads it.
    std::ofstream(input, std::ios::binary) << c.source;
    const auto run = platform::testing::ChildProcess::run(
        kScrambler, {"Key23", "kKernel", "common/Kernel.h", input, output});
    EXPECT_EQ(run.exitStatus, c.status) << c.name << ": " << run.error;
    // A refused source must leave no output file behind.
    EXPECT_EQ(std::filesystem::exists(output), c.status == 0) << c.name;
    if (c.status != 0) {
      EXPECT_NE(run.error.find("kernel.cl:2"), std::string::npos) << run.error;
    }
  }
}

// Two filters on two threads race to build the shared kernel and both use it.
TEST(SplitToningFilterThreadsTest, FiltersOnTwoThreadsShareTheKernel) {
  const CIImageRef image = darkAndWhite();
  // Each call has its own filter and shares only the image and the kernel. Rendering happens
  // inside the lambda, so each thread also runs the kernel, not just builds the output image.
  const auto tinted = [&] {
    SplitToningFilter filter;
    filter.setDefaults();
    filter.setValue(image, "inputImage");
    filter.setValue(Value::integer(0), "inputImageIsGammaCorrected");
    filter.setValue(Value::real(0.5), "inputShadowsSat");
    filter.setValue(Value::real(0.1), "inputShadowsHue");
    return renderingtest::rendered(filter.outputImage(), 2, 1);
  };
  // Each thread writes its own element, so no lock is needed; the results are read only after both
  // joins.
  platform::CVPixelBufferRef results[2];
  std::thread first([&] { results[0] = tinted(); });
  std::thread second([&] { results[1] = tinted(); });
  first.join();
  second.join();
  // Comes after the threads on purpose: an earlier call would build the kernel ahead of them and
  // leave nothing to race for.
  const auto expected = tinted();
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    // Makes sure the tint took effect; two untouched pictures would also equal each other.
    EXPECT_NE(renderingtest::pixelAt(result, 0, 0), (RGBA{50, 50, 50, 255}));
    for (size_t x = 0; x < 2; ++x)
      EXPECT_EQ(renderingtest::pixelAt(result, x, 0), renderingtest::pixelAt(expected, x, 0));
  }
}

}  // namespace
}  // namespace lumetra
