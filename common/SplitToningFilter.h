#pragma once

#include <string>
#include <vector>

#include "platform/coreimage/CIColorKernel.h"
#include "platform/coreimage/CIFilter.h"

namespace lumetra {

// Tints the highlights, the shadows and the whole of an image, each with a hue, a saturation and
// a brightness change, with a balance between highlights and shadows. The per-pixel work is one
// colour kernel shared by every filter of the process, built once from the source the library
// keeps scrambled. An instance is used from one thread at a time; instances on different threads
// share the kernel safely.
//
// Inputs, in declaration order: inputImage (an image), inputImageIsGammaCorrected (0 when the
// image's pixels are linear light), inputHSBalance, then hue, saturation and luma of highlights,
// shadows and overall (see customAttributes for their ranges).
class SplitToningFilter : public platform::CIFilter {
 public:
  SplitToningFilter();

  // One dictionary per numeric input, with its range, default and identity, all scalars.
  static platform::ValueDictionary customAttributes();
  platform::ValueDictionary attributes() const override { return customAttributes(); }

  // 0.5 for the balance, 0 for every tint; the image and the gamma flag stay as they are.
  void setDefaults() override;

  // Builds the shared kernel on the first call in the process, from any thread; later calls wait
  // for that one and then do nothing. A source that does not compile is not tried again: every
  // filter then answers its input image.
  void loadKernels();

  // A new image on every read: the kernel over the input's extent. The input image itself when
  // every tint value is 0 (whatever the balance) or when there is no kernel; nullptr, with a log
  // line, when a tint is set but the image or the gamma flag is not.
  platform::CIImageRef outputImage() override;

  // The kernel's source text, unscrambled.
  static std::string kernelSource();

 protected:
  // Where outputImage hands the kernel its arguments: the image, the highlights, shadows and
  // overall vectors (hue, saturation, luma / 20), the balance and the gamma flag.
  virtual platform::CIImageRef applyKernel(const platform::CIColorKernel& kernel,
                                           const platform::CGRect& extent,
                                           const std::vector<platform::CIKernelArgument>& arguments) const;

 private:
  platform::CIFilterValue m_inputImage;
  platform::CIFilterValue m_inputImageIsGammaCorrected;
  platform::CIFilterValue m_inputHSBalance;
  platform::CIFilterValue m_inputHighlightsHue;
  platform::CIFilterValue m_inputHighlightsSat;
  platform::CIFilterValue m_inputHighlightsLuma;
  platform::CIFilterValue m_inputShadowsHue;
  platform::CIFilterValue m_inputShadowsSat;
  platform::CIFilterValue m_inputShadowsLuma;
  platform::CIFilterValue m_inputOverallHue;
  platform::CIFilterValue m_inputOverallSat;
  platform::CIFilterValue m_inputOverallLuma;
};

}  // namespace lumetra
