#pragma once

// The system's OpenCL, for the .cpp files of this folder only: no public header includes it.

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <memory>
#include <type_traits>

namespace platform {

// Owners of OpenCL objects, which release their reference when they go out of scope.
template <typename Handle, cl_int (*release)(Handle)>
struct OpenCLRelease {
  void operator()(Handle handle) const { release(handle); }
};
template <typename Handle, cl_int (*release)(Handle)>
using OpenCLObject = std::unique_ptr<std::remove_pointer_t<Handle>, OpenCLRelease<Handle, release>>;

using CLContext = OpenCLObject<cl_context, clReleaseContext>;
using CLCommandQueue = OpenCLObject<cl_command_queue, clReleaseCommandQueue>;
using CLProgram = OpenCLObject<cl_program, clReleaseProgram>;
using CLKernel = OpenCLObject<cl_kernel, clReleaseKernel>;
using CLMemory = OpenCLObject<cl_mem, clReleaseMemObject>;
using CLEvent = OpenCLObject<cl_event, clReleaseEvent>;

}  // namespace platform
