#pragma once

#include <cstdint>

// The split-toning kernel's source as the library stores it: scrambled with the split-toning
// filter's key (see processString). The build makes the definitions from
// resources/kernels/SplitToning.cl; only the filter reads them.
namespace lumetra {

extern const uint8_t kSplitToningKernelSource[];
extern const int32_t kSplitToningKernelSourceLength;

}  // namespace lumetra
