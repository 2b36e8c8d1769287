#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CIVector.h"
#include "platform/foundation/CGGeometry.h"
#include "platform/foundation/Value.h"

namespace platform {

class CIColorKernel;
using CIColorKernelRef = std::shared_ptr<const CIColorKernel>;

// What a kernel is applied to, one per parameter: an image for a `sample_t` parameter, a vector
// of as many values for a `float2`, `float3` or `float4` one, a number for a `float` one.
using CIKernelArgument = std::variant<CIImageRef, CIVector, Value>;

// A colour kernel: a function that makes one output pixel from the input pixels at the same
// place and a few values.
//
// Kernels are written in OpenCL C and compiled at run time by the system's OpenCL (a GPU driver
// where the user has one, a CPU driver otherwise). A colour kernel is a function marked
// `colorkernel` that answers a float4 and takes `sample_t` (a float4 pixel: RGBA in the working
// space, linear light, alpha premultiplied) and float, float2, float3 or float4 parameters:
//
//   colorkernel float4 darken(sample_t pixel, float amount) {
//     float4 c = unpremultiply(pixel);
//     return premultiply((float4)(c.xyz * (1.0f - amount), c.w));
//   }
//
// Besides OpenCL C's own functions, kernels may call premultiply, unpremultiply (float4 → float4)
// and srgb_to_linear, linear_to_srgb (float3 → float3, the sRGB tone curve, extended to values
// outside 0…1 by symmetry).
class CIColorKernel {
 public:
  // The colour kernels of `source`, in the order they are declared. Empty when the source does
  // not compile (the compiler's log is written to the console log), declares no colour kernel,
  // or when the system has no OpenCL platform or device. Safe from any thread.
  static std::vector<CIColorKernelRef> kernelsWithString(const std::string& source);

  const std::string& name() const { return m_name; }

  // An image over `extent` (clipped to nothing else) whose pixels are this kernel applied, at
  // each position, to the arguments' pixels there and to the values. nullptr, with a log line,
  // when the arguments do not match the parameters in number or kind. The kernel runs when the
  // image is rendered. Safe from any thread.
  CIImageRef applyWithExtent(const CGRect& extent, const std::vector<CIKernelArgument>& arguments) const;

  // The parameter kinds, as declared.
  enum class ParameterKind { Sample, Float, Float2, Float3, Float4 };
  const std::vector<ParameterKind>& parameterKinds() const { return m_parameterKinds; }

  class Program;
  CIColorKernel(std::shared_ptr<Program> program, std::string name, std::vector<ParameterKind> parameterKinds);

 private:
  std::shared_ptr<Program> m_program;  // the compiled source, shared by its kernels
  std::string m_name;
  std::vector<ParameterKind> m_parameterKinds;
};

}  // namespace platform
