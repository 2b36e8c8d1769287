/*
 * Finds an OpenCL device, opens a context and a command queue on it, and keeps them for the whole
 * process. The first call of shared() runs the chain: list the platforms, look for a GPU on each,
 * fall back to a device of any kind, then open what was found. A failure at any step ends in
 * nullptr, and that result is kept too, so later calls do not try again.
 */
#include "platform/coreimage/OpenCLDevice.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/NoDestructor.h"

namespace platform {

namespace {

std::vector<cl_platform_id> platforms() {
  // Asked twice: first for the count alone, then for that many ids.
  cl_uint count = 0;
  if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
    return {};
  std::vector<cl_platform_id> ids(count);
  if (clGetPlatformIDs(count, ids.data(), &count) != CL_SUCCESS)
    return {};
  ids.resize(count);
  return ids;
}

std::optional<cl_device_id> firstDevice(const std::vector<cl_platform_id>& platformIDs,
                                        cl_device_type type) {
  for (cl_platform_id platformID : platformIDs) {
    cl_device_id device = nullptr;
    cl_uint count = 0;
    // A platform without a device of this type answers with an error, which only means that the
    // next platform is tried.
    if (clGetDeviceIDs(platformID, type, 1, &device, &count) == CL_SUCCESS && count > 0)
      return device;
  }
  return std::nullopt;
}

std::unique_ptr<OpenCLDevice> openDevice() {
  const std::vector<cl_platform_id> platformIDs = platforms();
  std::optional<cl_device_id> device = firstDevice(platformIDs, CL_DEVICE_TYPE_GPU);
  if (!device)
    device = firstDevice(platformIDs, CL_DEVICE_TYPE_ALL);
  if (!device)
    return nullptr;
  cl_int error = CL_SUCCESS;
  CLContext context(clCreateContext(nullptr, 1, &*device, nullptr, nullptr, &error));
  if (error != CL_SUCCESS)
    return nullptr;
  // From here on an early return releases the context, and below also the queue, through their
  // owners.
  CLCommandQueue queue(clCreateCommandQueue(context.get(), *device, 0, &error));
  if (error != CL_SUCCESS)
    return nullptr;
  cl_ulong maxAllocationSize = 0;
  if (clGetDeviceInfo(*device, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(maxAllocationSize),
                      &maxAllocationSize, nullptr) != CL_SUCCESS)
    return nullptr;
  return std::make_unique<OpenCLDevice>(*device, std::move(context), std::move(queue),
                                        static_cast<size_t>(maxAllocationSize));
}

}  // namespace

OpenCLDevice::OpenCLDevice(cl_device_id device,
                           CLContext context,
                           CLCommandQueue queue,
                           size_t maxAllocationSize)
    : m_device(device),
      m_context(std::move(context)),
      m_queue(std::move(queue)),
      m_maxAllocationSize(maxAllocationSize) {}

const OpenCLDevice* OpenCLDevice::shared() {
  static NoDestructor<std::unique_ptr<OpenCLDevice>> device(openDevice());
  return device->get();
}

}  // namespace platform
