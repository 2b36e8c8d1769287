#pragma once

#include <string>
#include <vector>

#include "platform/coreimage/CIColorKernel.h"

namespace platform {

// The text side of colour kernels: finds the colour kernels a source declares and writes the
// program the OpenCL compiler is given for it.
class ColorKernelSource {
 public:
  struct Declaration {
    std::string name;
    std::vector<CIColorKernel::ParameterKind> parameterKinds;
  };
  struct Declarations {
    std::vector<Declaration> kernels;  // in the order of the source; a name appears once
    std::string error;                 // why the source is refused; empty when it is not
  };

  // The colour kernels `source` declares (its comments disregarded). A kernel that answers
  // anything but float4, or takes a parameter of a kind kernels cannot be given, refuses the
  // whole source. Whether the rest is valid OpenCL C is the compiler's to say.
  static Declarations declarations(const std::string& source);

  // The prelude, `source` itself (its lines numbered from 1 in the compiler's messages) and one
  // entry point per kernel, named wrapperName(kernel.name), taking:
  //   uint count, __global float4* out, then per parameter in order either
  //   __global const float4* (a sample) or the float, float2, float3 or float4 itself,
  // and setting out[i] = kernel(samples[i]..., values...) for the work item i = get_global_id(0)
  // when i < count (the work may be rounded up to whole work groups).
  static std::string programText(const std::string& source,
                                 const std::vector<Declaration>& kernels);
  static std::string wrapperName(const std::string& kernelName);

  // `source` with each comment replaced by a space (the new lines of block comments kept).
  static std::string withoutComments(const std::string& source);
};

}  // namespace platform
