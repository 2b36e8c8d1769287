#include "common/SplitToningFilter.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "common/SplitToningKernelSource.h"
#include "common/Utilities_Common.h"
#include "platform/base/NoDestructor.h"
#include "platform/coreimage/CIVector.h"

namespace lumetra {

namespace {

// The scrambling key of the kernel source. The build reads it from this line to scramble
// resources/kernels/SplitToning.cl, so it is written nowhere else: keep it 23 ASCII letters and
// digits on one line of this form.
constexpr char kKernelKey[] = "q7LmX2vR9tKw4ZpN8cYh3Jd";
static_assert(sizeof(kKernelKey) - 1 == 23);

// The shared kernel: empty until loadKernels has run, and also after a source that did not
// compile. Written once under the gate, read-only afterwards.
platform::CIColorKernelRef& sharedKernel() {
  static platform::NoDestructor<platform::CIColorKernelRef> kernel;
  return *kernel;
}

// A tint input as the identity test and the kernel see it: unset is 0, a number is that number
// in single precision, anything else is not a number.
float tintValue(const platform::CIFilterValue& input) {
  const auto* value = std::get_if<platform::Value>(&input);
  if (value == nullptr)
    return std::numeric_limits<float>::quiet_NaN();
  if (value->isNull())
    return 0;
  if (!value->isNumber())
    return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(value->realValue());
}

// An input handed to the kernel as it is set: an image, or a value (null when unset, which the
// kernel's argument check refuses).
platform::CIKernelArgument asArgument(const platform::CIFilterValue& input) {
  if (const auto* image = std::get_if<platform::CIImageRef>(&input))
    return *image;
  return std::get<platform::Value>(input);
}

platform::Value scalarAttributes(double minimum, double sliderMinimum, double sliderMaximum,
                                 double maximum, double defaultValue, double identity) {
  using platform::Value;
  platform::ValueDictionary attributes;
  attributes[Value(platform::kCIAttributeMin)] = Value::real(minimum);
  attributes[Value(platform::kCIAttributeSliderMin)] = Value::real(sliderMinimum);
  attributes[Value(platform::kCIAttributeSliderMax)] = Value::real(sliderMaximum);
  attributes[Value(platform::kCIAttributeMax)] = Value::real(maximum);
  attributes[Value(platform::kCIAttributeDefault)] = Value::real(defaultValue);
  attributes[Value(platform::kCIAttributeIdentity)] = Value::real(identity);
  attributes[Value(platform::kCIAttributeType)] = Value(platform::kCIAttributeTypeScalar);
  return Value(std::move(attributes));
}

}  // namespace

SplitToningFilter::SplitToningFilter() {
  bindInput("inputImage", &m_inputImage);
  bindInput("inputImageIsGammaCorrected", &m_inputImageIsGammaCorrected);
  bindInput("inputHSBalance", &m_inputHSBalance);
  bindInput("inputHighlightsHue", &m_inputHighlightsHue);
  bindInput("inputHighlightsSat", &m_inputHighlightsSat);
  bindInput("inputHighlightsLuma", &m_inputHighlightsLuma);
  bindInput("inputShadowsHue", &m_inputShadowsHue);
  bindInput("inputShadowsSat", &m_inputShadowsSat);
  bindInput("inputShadowsLuma", &m_inputShadowsLuma);
  bindInput("inputOverallHue", &m_inputOverallHue);
  bindInput("inputOverallSat", &m_inputOverallSat);
  bindInput("inputOverallLuma", &m_inputOverallLuma);
}

platform::ValueDictionary SplitToningFilter::customAttributes() {
  using platform::Value;
  const Value balance = scalarAttributes(0, 0, 1, 1, 0.5, 0.5);
  const Value unit = scalarAttributes(0, 0, 1, 1, 0, 0);
  const Value luma = scalarAttributes(-1, -1, 1, 1, 0, 0);
  return platform::ValueDictionary{
      {Value("inputHSBalance"), balance},      {Value("inputHighlightsHue"), unit},
      {Value("inputHighlightsSat"), unit},     {Value("inputHighlightsLuma"), luma},
      {Value("inputShadowsHue"), unit},        {Value("inputShadowsSat"), unit},
      {Value("inputShadowsLuma"), luma},       {Value("inputOverallHue"), unit},
      {Value("inputOverallSat"), unit},        {Value("inputOverallLuma"), luma},
  };
}

void SplitToningFilter::setDefaults() {
  m_inputHSBalance = platform::Value::real(0.5);
  for (platform::CIFilterValue* tint :
       {&m_inputHighlightsHue, &m_inputHighlightsSat, &m_inputHighlightsLuma, &m_inputShadowsHue,
        &m_inputShadowsSat, &m_inputShadowsLuma, &m_inputOverallHue, &m_inputOverallSat,
        &m_inputOverallLuma})
    *tint = platform::Value::real(0);
}

std::string SplitToningFilter::kernelSource() {
  const std::string key = kKernelKey;
  return processString(kSplitToningKernelSource, kSplitToningKernelSourceLength, key);
}

void SplitToningFilter::loadKernels() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string source = kernelSource();
    if (source.empty())
      return;
    const std::vector<platform::CIColorKernelRef> kernels =
        platform::CIColorKernel::kernelsWithString(source);
    if (!kernels.empty())
      sharedKernel() = kernels.front();
  });
}

platform::CIImageRef SplitToningFilter::outputImage() {
  loadKernels();
  const platform::CIColorKernelRef& kernel = sharedKernel();
  const auto* image = std::get_if<platform::CIImageRef>(&m_inputImage);
  const platform::CIImageRef inputImage = image != nullptr ? *image : nullptr;
  if (!kernel)
    return inputImage;

  const float highlightsHue = tintValue(m_inputHighlightsHue);
  const float shadowsHue = tintValue(m_inputShadowsHue);
  const float overallHue = tintValue(m_inputOverallHue);
  const float highlightsSat = tintValue(m_inputHighlightsSat);
  const float shadowsSat = tintValue(m_inputShadowsSat);
  const float overallSat = tintValue(m_inputOverallSat);
  const float highlightsLuma = tintValue(m_inputHighlightsLuma);
  const float shadowsLuma = tintValue(m_inputShadowsLuma);
  const float overallLuma = tintValue(m_inputOverallLuma);
  // NaN compares unequal to 0, so a value that is not a number is a tint like any other.
  const float tints[] = {highlightsHue, shadowsHue,     overallHue,  highlightsSat, shadowsSat,
                         overallSat,    highlightsLuma, shadowsLuma, overallLuma};
  bool identity = true;
  for (const float tint : tints) {
    if (tint != 0) {
      identity = false;
      break;
    }
  }
  if (identity)
    return inputImage;

  // The kernel takes luma changes of -0.05…0.05; the division is done in double precision.
  const auto vector = [](float hue, float saturation, float luma) {
    return platform::CIVector::vectorWithX(static_cast<double>(hue), static_cast<double>(saturation),
                                           static_cast<double>(luma) / 20.0);
  };
  const std::vector<platform::CIKernelArgument> arguments = {
      asArgument(m_inputImage),
      vector(highlightsHue, highlightsSat, highlightsLuma),
      vector(shadowsHue, shadowsSat, shadowsLuma),
      vector(overallHue, overallSat, overallLuma),
      asArgument(m_inputHSBalance),
      asArgument(m_inputImageIsGammaCorrected),
  };
  const platform::CGRect extent = inputImage ? inputImage->extent() : platform::CGRectNull;
  return applyKernel(*kernel, extent, arguments);
}

platform::CIImageRef SplitToningFilter::applyKernel(
    const platform::CIColorKernel& kernel, const platform::CGRect& extent,
    const std::vector<platform::CIKernelArgument>& arguments) const {
  return kernel.applyWithExtent(extent, arguments);
}

}  // namespace lumetra
