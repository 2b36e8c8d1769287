#include "platform/coreimage/ColorKernelRecipe.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/base/Check.h"
#include "platform/coreimage/CIColorKernelProgram.h"
#include "platform/coreimage/ColorKernelSource.h"
#include "platform/coreimage/OpenCL.h"
#include "platform/coreimage/OpenCLDevice.h"
#include "platform/coreimage/PixelRegions.h"
#include "platform/foundation/NSLog.h"

namespace platform {

namespace {

using ParameterKind = CIColorKernel::ParameterKind;

constexpr size_t kPixelBytes = 4 * sizeof(float);
// A render runs in bands of rows of at most this many pixels, so that the buffers of its inputs
// stay a few tens of megabytes however large the region, and within what the device allocates.
constexpr size_t kBandPixelLimit = size_t{1} << 22;
// Work items per work group. Fixed, rather than left to the driver, so that a pixel count with no
// good divisor does not end up in groups of one, and a CPU driver compiles the kernel for one
// group size only.
constexpr size_t kWorkGroupLimit = 256;
// Page-aligned host memory is what drivers can hand to a device without copying it.
constexpr size_t kBufferAlignment = 4096;

struct FreeMemory {
  void operator()(float* memory) const { std::free(memory); }
};
using HostBuffer = std::unique_ptr<float[], FreeMemory>;

HostBuffer allocatePixels(size_t pixelCount) {
  const size_t bytes =
      (pixelCount * kPixelBytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
  return HostBuffer(static_cast<float*>(std::aligned_alloc(kBufferAlignment, bytes)));
}

// One render's use of the device: its own cl_kernel (whose arguments no other thread sets), the
// values set once, and the buffers made per band over host memory.
class KernelRun {
 public:
  KernelRun(const CIColorKernel::Program& program, const std::string& kernelName)
      : m_device(program.device()), m_kernelName(kernelName), m_program(program) {}

  bool prepare(const std::string& wrapperName,
               const std::vector<ColorKernelRecipe::Argument>& arguments) {
    cl_int error = CL_SUCCESS;
    m_kernel.reset(clCreateKernel(m_program.program(), wrapperName.c_str(), &error));
    if (!succeeded(error, "clCreateKernel"))
      return false;
    size_t groupSize = 0;
    error = clGetKernelWorkGroupInfo(m_kernel.get(), m_device.device(), CL_KERNEL_WORK_GROUP_SIZE,
                                     sizeof(groupSize), &groupSize, nullptr);
    if (!succeeded(error, "clGetKernelWorkGroupInfo"))
      return false;
    m_groupSize = std::clamp<size_t>(groupSize, 1, kWorkGroupLimit);
    for (size_t p = 0; p < arguments.size(); ++p) {
      const ColorKernelRecipe::Argument& argument = arguments[p];
      const cl_uint index = static_cast<cl_uint>(p + 2);
      switch (argument.kind) {
        case ParameterKind::Sample:
          continue;
        case ParameterKind::Float:
          error = clSetKernelArg(m_kernel.get(), index, sizeof(cl_float), argument.values.data());
          break;
        case ParameterKind::Float2:
          error = clSetKernelArg(m_kernel.get(), index, sizeof(cl_float2), argument.values.data());
          break;
        case ParameterKind::Float3:  // laid out as a float4 on the device
          error = clSetKernelArg(m_kernel.get(), index, sizeof(cl_float3), argument.values.data());
          break;
        case ParameterKind::Float4:
          error = clSetKernelArg(m_kernel.get(), index, sizeof(cl_float4), argument.values.data());
          break;
      }
      if (!succeeded(error, "clSetKernelArg"))
        return false;
    }
    return true;
  }

  // The kernel over `pixelCount` pixels into `out`, from the sample buffers in parameter order
  // (`samples[p]` is read for sample parameters only). Returns when `out` holds the result.
  bool run(size_t pixelCount,
           float* out,
           const std::vector<ColorKernelRecipe::Argument>& arguments,
           const std::vector<float*>& samples) {
    LX_CHECK(pixelCount > 0 && pixelCount <= std::numeric_limits<cl_uint>::max());
    const size_t bytes = pixelCount * kPixelBytes;
    cl_int error = CL_SUCCESS;
    CLMemory output(clCreateBuffer(m_device.context(), CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR,
                                   bytes, out, &error));
    if (!succeeded(error, "clCreateBuffer"))
      return false;
    std::vector<CLMemory> inputs;
    const cl_uint count = static_cast<cl_uint>(pixelCount);
    error = clSetKernelArg(m_kernel.get(), 0, sizeof(count), &count);
    if (error == CL_SUCCESS) {
      cl_mem buffer = output.get();
      error = clSetKernelArg(m_kernel.get(), 1, sizeof(buffer), &buffer);
    }
    if (!succeeded(error, "clSetKernelArg"))
      return false;
    for (size_t p = 0; p < arguments.size(); ++p) {
      if (arguments[p].kind != ParameterKind::Sample)
        continue;
      inputs.emplace_back(clCreateBuffer(m_device.context(), CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR,
                                         bytes, samples[p], &error));
      if (!succeeded(error, "clCreateBuffer"))
        return false;
      cl_mem buffer = inputs.back().get();
      error = clSetKernelArg(m_kernel.get(), static_cast<cl_uint>(p + 2), sizeof(buffer), &buffer);
      if (!succeeded(error, "clSetKernelArg"))
        return false;
    }
    const size_t globalSize = (pixelCount + m_groupSize - 1) / m_groupSize * m_groupSize;
    error = clEnqueueNDRangeKernel(m_device.queue(), m_kernel.get(), 1, nullptr, &globalSize,
                                   &m_groupSize, 0, nullptr, nullptr);
    if (!succeeded(error, "clEnqueueNDRangeKernel"))
      return false;
    // Mapping is what brings the result into `out` (nothing to do where the device shares host
    // memory); it waits for the kernel, as the queue runs in order.
    void* mapped = clEnqueueMapBuffer(m_device.queue(), output.get(), CL_TRUE, CL_MAP_READ, 0,
                                      bytes, 0, nullptr, nullptr, &error);
    if (!succeeded(error, "clEnqueueMapBuffer"))
      return false;
    cl_event unmapped = nullptr;
    error = clEnqueueUnmapMemObject(m_device.queue(), output.get(), mapped, 0, nullptr, &unmapped);
    if (!succeeded(error, "clEnqueueUnmapMemObject"))
      return false;
    // The host memory under the buffers is the caller's again only once the unmap is done.
    const CLEvent unmapEvent(unmapped);
    return succeeded(clWaitForEvents(1, &unmapped), "clWaitForEvents");
  }

 private:
  bool succeeded(cl_int error, const char* call) const {
    if (error == CL_SUCCESS)
      return true;
    NSLog("colour kernel %@: %s failed (OpenCL error %d)", m_kernelName, call, error);
    return false;
  }

  const OpenCLDevice& m_device;
  const std::string& m_kernelName;
  const CIColorKernel::Program& m_program;
  CLKernel m_kernel;
  size_t m_groupSize = 1;
};

}  // namespace

ColorKernelRecipe::ColorKernelRecipe(std::shared_ptr<const CIColorKernel::Program> program,
                                     std::string kernelName,
                                     CGRect extent,
                                     std::vector<Argument> arguments)
    : m_program(std::move(program)),
      m_kernelName(std::move(kernelName)),
      m_wrapperName(ColorKernelSource::wrapperName(m_kernelName)),
      m_extent(extent),
      m_arguments(std::move(arguments)) {
  LX_CHECK(m_program != nullptr);
  for (const Argument& argument : m_arguments)
    LX_CHECK((argument.kind == ParameterKind::Sample) == (argument.image != nullptr));
}

bool ColorKernelRecipe::render(const PixelRegion& region, float* out) const {
  LX_CHECK(region.width >= 0 && region.height >= 0);
  const PixelRegion covered = PixelRegions::intersection(region, PixelRegions::centredIn(m_extent));
  if (covered != region)
    PixelRegions::clear(region, out);
  if (PixelRegions::isEmpty(covered))
    return true;

  KernelRun run(*m_program, m_kernelName);
  if (!run.prepare(m_wrapperName, m_arguments))
    return false;

  const size_t bandLimit = std::max<size_t>(
      1, std::min(kBandPixelLimit, m_program->device().maxAllocationSize() / kPixelBytes));
  const int64_t bandRows =
      std::clamp<int64_t>(static_cast<int64_t>(bandLimit) / covered.width, 1, covered.height);
  const size_t bandPixels = static_cast<size_t>(bandRows * covered.width);
  // Whole rows of the region are written in place; anything narrower goes through a buffer.
  const bool inPlace = covered.x == region.x && covered.width == region.width;
  std::vector<HostBuffer> buffers;
  std::vector<float*> samples(m_arguments.size(), nullptr);
  for (size_t p = 0; p < m_arguments.size(); ++p) {
    if (m_arguments[p].kind != ParameterKind::Sample)
      continue;
    buffers.push_back(allocatePixels(bandPixels));
    samples[p] = buffers.back().get();
  }
  HostBuffer staging = inPlace ? nullptr : allocatePixels(bandPixels);
  if (std::any_of(buffers.begin(), buffers.end(), [](const HostBuffer& b) { return !b; }) ||
      (!inPlace && !staging)) {
    NSLog("colour kernel %@: no memory for %zu pixels", m_kernelName, bandPixels);
    return false;
  }

  for (int64_t row = 0; row < covered.height; row += bandRows) {
    const PixelRegion band{covered.x, covered.y + row, covered.width,
                           std::min(bandRows, covered.height - row)};
    for (size_t p = 0; p < m_arguments.size(); ++p) {
      if (samples[p] && !m_arguments[p].image->render(band, samples[p])) {
        NSLog("colour kernel %@: the image of argument %zu could not be rendered", m_kernelName,
              p + 1);
        return false;
      }
    }
    float* target = inPlace ? PixelRegions::pixelAt(out, region, band.x, band.y) : staging.get();
    if (!run.run(static_cast<size_t>(band.pixelCount()), target, m_arguments, samples))
      return false;
    if (!inPlace) {
      for (int64_t y = 0; y < band.height; ++y) {
        std::memcpy(PixelRegions::pixelAt(out, region, band.x, band.y + y),
                    staging.get() + y * band.width * 4,
                    static_cast<size_t>(band.width) * kPixelBytes);
      }
    }
  }
  return true;
}

}  // namespace platform
