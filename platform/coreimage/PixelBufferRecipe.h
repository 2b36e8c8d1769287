#pragma once

#include <memory>

#include "platform/coreimage/CVPixelBuffer.h"
#include "platform/coreimage/ImageRecipe.h"

namespace platform {

class WorkingSpaceConverter;

// The pixels of a pixel buffer, read when rendered, its bottom row at y = 0, converted from the
// buffer's colour space. Rendering reads the buffer from the rendering threads: nobody may
// write to it meanwhile.
class PixelBufferRecipe : public ImageRecipe {
 public:
  explicit PixelBufferRecipe(CVPixelBufferRef buffer);

  CGRect extent() const override;
  bool render(const PixelRegion& region, float* out) const override;

 private:
  const CVPixelBufferRef m_buffer;
  const std::shared_ptr<const WorkingSpaceConverter> m_converter;
};

}  // namespace platform
