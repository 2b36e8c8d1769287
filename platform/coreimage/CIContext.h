#pragma once

#include <memory>

#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CVPixelBuffer.h"
#include "platform/coreimage/CoreImageTypes.h"

namespace platform {

// The context's output colour space (a CGColorSpaceRef); sRGB when absent.
inline constexpr const char* kCIContextOutputColorSpace = "kCIContextOutputColorSpace";

// Renders images. Holds only its options; safe to use from several threads at once.
class CIContext {
 public:
  static std::shared_ptr<CIContext> contextWithOptions(const CFAttributeDictionary& options);

  const CGColorSpaceRef& outputColorSpace() const { return m_outputColorSpace; }

  // Renders `image` into the whole of `buffer`: the image's point (0, 0) at the buffer's
  // bottom-left corner, its pixels converted from the working space to the context's output
  // colour space and written in the buffer's format (8-bit values rounded and clamped).
  // Pixels the image does not cover become transparent. When the image cannot be rendered (a
  // kernel failed), the failure is logged and the buffer is left as it was. Blocks until done.
  void render(const CIImageRef& image, const CVPixelBufferRef& buffer) const;

  explicit CIContext(CGColorSpaceRef outputColorSpace) : m_outputColorSpace(std::move(outputColorSpace)) {}

 private:
  CGColorSpaceRef m_outputColorSpace;
};

}  // namespace platform
