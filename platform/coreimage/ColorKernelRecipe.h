#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreimage/CIColorKernel.h"
#include "platform/coreimage/ImageRecipe.h"

namespace platform {

// A colour kernel applied over an extent: each pixel whose centre lies in the extent is the
// kernel of the input images' pixels there and of the values. Renders run the kernel on the
// process's OpenCL device; several threads may render one recipe at once.
class ColorKernelRecipe : public ImageRecipe {
 public:
  // What one parameter receives: an image's recipe for a sample, up to four values otherwise
  // (a float3 or less leaves the last ones 0).
  struct Argument {
    CIColorKernel::ParameterKind kind;
    std::shared_ptr<const ImageRecipe> image;
    std::array<float, 4> values{};
  };

  // `arguments` match the kernel's parameters in number and kind.
  ColorKernelRecipe(std::shared_ptr<const CIColorKernel::Program> program,
                    std::string kernelName,
                    CGRect extent,
                    std::vector<Argument> arguments);

  CGRect extent() const override { return m_extent; }
  bool render(const PixelRegion& region, float* out) const override;

 private:
  std::shared_ptr<const CIColorKernel::Program> m_program;
  std::string m_kernelName;
  std::string m_wrapperName;  // the program's entry point for the kernel
  CGRect m_extent;
  std::vector<Argument> m_arguments;
};

}  // namespace platform
