#pragma once

#include <cstddef>
#include <string>

#include "platform/coreimage/OpenCL.h"

namespace platform {

// The one OpenCL device this process runs colour kernels on: the first GPU of any platform, or
// else the first device of any kind. Its context and command queue are shared by every kernel;
// OpenCL allows their use from several threads at once.
class OpenCLDevice {
 public:
  // Made on first use, once, and kept for the life of the process (work still in flight may use
  // it while the program exits). nullptr when the system has no OpenCL platform or device, or the
  // device cannot be opened. Safe from any thread.
  static const OpenCLDevice* shared();

  cl_device_id device() const { return m_device; }
  cl_context context() const { return m_context.get(); }
  // In order: a blocking read of a buffer waits for every command enqueued before it.
  cl_command_queue queue() const { return m_queue.get(); }
  // The largest single buffer the device accepts, in bytes.
  size_t maxAllocationSize() const { return m_maxAllocationSize; }

  OpenCLDevice(cl_device_id device,
               CLContext context,
               CLCommandQueue queue,
               size_t maxAllocationSize);

 private:
  cl_device_id m_device;  // owned by its platform, never released
  CLContext m_context;
  CLCommandQueue m_queue;
  size_t m_maxAllocationSize;
};

}  // namespace platform
