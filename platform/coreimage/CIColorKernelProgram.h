#pragma once

#include <memory>
#include <string>

#include "platform/coreimage/CIColorKernel.h"
#include "platform/coreimage/OpenCL.h"
#include "platform/coreimage/OpenCLDevice.h"

namespace platform {

// A kernel source compiled for the process's OpenCL device, shared by the kernels it declares
// and the images they make. Immutable once built; used from any thread.
class CIColorKernel::Program {
 public:
  // `text` compiled for `device`; nullptr, with the compiler's log in the console log, when it
  // does not compile.
  static std::shared_ptr<Program> build(const OpenCLDevice& device, const std::string& text);

  Program(const OpenCLDevice& device, CLProgram program);

  const OpenCLDevice& device() const { return m_device; }
  cl_program program() const { return m_program.get(); }

 private:
  const OpenCLDevice& m_device;  // lives as long as the process
  CLProgram m_program;
};

}  // namespace platform
