#pragma once

#include <cstdint>
#include <memory>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CVPixelBuffer.h"

namespace lumetra {

// Pixel buffers and image-processing contexts as the renderers use them. No state: each call
// makes its own colour spaces and settings, so every operation is safe from any thread.
class RendererUtilities {
 public:
  RendererUtilities() = delete;

  // A new zero-filled buffer in Display P3, or nullptr, with the line "error from
  // CVPixelBufferCreate = <status>" in the log, when the platform refuses the size or format. A
  // negative side is refused like a zero one: it never turns into a huge unsigned size.
  static platform::CVPixelBufferRef pixelBufferForWidth(int64_t width, int64_t height,
                                                        platform::OSType pixelFormat);

  // Renders `image`, its lower-left corner moved to (0, 0), over an opaque grey of the viewer
  // brightness the main application shares ("viewerBrightness" in the suite
  // "T4KQ9ZW2VN.Lumetra.sharedDefaults"; black when absent) into the whole of `buffer`, clipped
  // to it, with `ciContext`, and answers an image reading from the buffer. Checks nothing: a
  // failed render leaves the buffer as it was. `buffer` is written during the call only.
  static platform::CIImageRef pixelBuffer(const platform::CVPixelBufferRef& buffer,
                                          const platform::CIImageRef& image,
                                          const std::shared_ptr<platform::CIContext>& ciContext);

  // New contexts whose output colour space is Display P3, respectively sRGB; nothing else set.
  static std::shared_ptr<platform::CIContext> ciContext_P3OutputSpace();
  static std::shared_ptr<platform::CIContext> ciContext_srgbOutputSpace();
};

}  // namespace lumetra
