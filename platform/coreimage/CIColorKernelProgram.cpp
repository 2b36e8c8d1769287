/*
 * Compiles kernel text through the OpenCL runtime. build makes a program object from the text,
 * compiles it for the one device given and, when both steps succeed, moves the handle into a new
 * Program. A source that does not compile is told apart from other OpenCL errors, because buildLog
 * then has the compiler's messages to show.
 */
#include "platform/coreimage/CIColorKernelProgram.h"

#include <utility>

#include "platform/foundation/NSLog.h"

namespace platform {

namespace {

// Enough for the first errors of a broken source; a compiler may write pages about one typo.
constexpr size_t kBuildLogLimit = 4000;

std::string buildLog(cl_program program, cl_device_id device) {
  size_t size = 0;
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS)
    return "(no build log)";
  std::string log(size, '\0');
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) !=
      CL_SUCCESS)
    return "(no build log)";
  // The size OpenCL reports counts the terminating NUL, so it lands in the string and is trimmed
  // here along with trailing newlines and spaces.
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n' || log.back() == ' '))
    log.pop_back();
  // A log of 5000 bytes becomes its first 4000, a newline and an ellipsis.
  if (log.size() > kBuildLogLimit)
    log = log.substr(0, kBuildLogLimit) + "\n…";
  return log;
}

}  // namespace

CIColorKernel::Program::Program(const OpenCLDevice& device, CLProgram program)
    : m_device(device), m_program(std::move(program)) {}

std::shared_ptr<CIColorKernel::Program> CIColorKernel::Program::build(const OpenCLDevice& device,
                                                                      const std::string& text) {
  const char* sources[] = {text.c_str()};
  const size_t lengths[] = {text.size()};
  cl_int error = CL_SUCCESS;
  CLProgram program(clCreateProgramWithSource(device.context(), 1, sources, lengths, &error));
  if (error != CL_SUCCESS) {
    NSLog("colour kernels: cannot create an OpenCL program (error %d)", error);
    return nullptr;
  }
  const cl_device_id deviceID = device.device();
  // Without a callback clBuildProgram returns when the compilation has ended, so the result and
  // the log can be read straight after.
  error = clBuildProgram(program.get(), 1, &deviceID, "", nullptr, nullptr);
  if (error == CL_BUILD_PROGRAM_FAILURE) {
    NSLog("colour kernels: the source does not compile:\n%@", buildLog(program.get(), deviceID));
    return nullptr;
  }
  if (error != CL_SUCCESS) {
    NSLog("colour kernels: cannot compile the source (OpenCL error %d)", error);
    return nullptr;
  }
  return std::make_shared<Program>(device, std::move(program));
}

}  // namespace platform
