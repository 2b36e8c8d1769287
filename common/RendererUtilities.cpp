/*
 * Makes pixel buffers and Core Image contexts, and draws images into such buffers over a grey
 * background. A caller first obtains a buffer and a context, then passes both with an image to the
 * drawing call, whose result wraps that same buffer. The functions share no variables; the one
 * outside input is a brightness read from shared user defaults at each draw.
 */
#include "common/RendererUtilities.h"

#include <string_view>

#include "platform/coreimage/CIColor.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/imageio/CGColorSpace.h"

namespace lumetra {

namespace {

constexpr const char* kSharedDefaultsSuite = "T4KQ9ZW2VN.Lumetra.sharedDefaults";
constexpr const char* kViewerBrightnessKey = "viewerBrightness";

// A side as the platform takes it. A negative side becomes 0, which the platform refuses as an
// invalid size, rather than wrapping into a size it would try to allocate.
size_t platformSide(int64_t side) {
  // Cast directly, -1 would become 18446744073709551615 where size_t has 64 bits; here it gives 0,
  // while 1920 stays 1920.
  return side < 0 ? 0 : static_cast<size_t>(side);
}

std::shared_ptr<platform::CIContext> contextWithOutputSpace(std::string_view colorSpaceName) {
  const platform::CFAttributeDictionary options = {
      {platform::kCIContextOutputColorSpace, platform::CGColorSpaceCreateWithName(colorSpaceName)},
  };
  return platform::CIContext::contextWithOptions(options);
}

}  // namespace

platform::CVPixelBufferRef RendererUtilities::pixelBufferForWidth(int64_t width, int64_t height,
                                                                  platform::OSType pixelFormat) {
  using platform::Value;
  // The empty dictionary still matters: the key's presence asks for IOSurface backing with default
  // properties.
  const platform::CFAttributeDictionary attributes = {
      {platform::kCVPixelBufferIOSurfacePropertiesKey, Value(platform::ValueDictionary{})},
      {platform::kCVImageBufferCGColorSpaceKey,
       platform::CGColorSpaceCreateWithName(platform::kCGColorSpaceDisplayP3)},
      {platform::kCVPixelBufferOpenGLCompatibilityKey, Value::boolean(true)},
      {platform::kCVPixelBufferMetalCompatibilityKey, Value::boolean(true)},
  };
  platform::CVPixelBufferRef buffer;
  const platform::CVReturn status =
      platform::CVPixelBufferCreate(platform::kCFAllocatorDefault, platformSide(width),
                                    platformSide(height), pixelFormat, &attributes, &buffer);
  if (status != platform::kCVReturnSuccess) {
    platform::NSLog("error from CVPixelBufferCreate = %d", status);
    return nullptr;
  }
  return buffer;
}

platform::CIImageRef RendererUtilities::pixelBuffer(
    const platform::CVPixelBufferRef& buffer, const platform::CIImageRef& image,
    const std::shared_ptr<platform::CIContext>& ciContext) {
  const auto sharedDefaults = platform::NSUserDefaults::initWithSuiteName(kSharedDefaultsSuite);
  // A suite that cannot be opened and a key that is not set both give 0. A stored 0.5 gives the
  // grey (0.5, 0.5, 0.5).
  const double brightness =
      sharedDefaults ? static_cast<double>(sharedDefaults->floatForKey(kViewerBrightnessKey)) : 0;
  // A colour image has infinite extent, so it covers the buffer wherever the picture does not
  // reach, and old pixels do not show there.
  platform::CIImageRef composite = platform::CIImage::imageWithColor(
      platform::CIColor::colorWithRed(brightness, brightness, brightness));
  if (image) {
    const platform::CGRect extent = image->extent();
    // An extent starting at (100, -40) is shifted by (-100, 40), which puts its corner at the
    // buffer's origin.
    const platform::CIImageRef moved = image->imageByApplyingTransform(
        platform::CGAffineTransformMakeTranslation(-extent.origin.x, -extent.origin.y));
    // The receiver goes on top; swapped, the opaque grey would hide the picture.
    composite = moved->imageByCompositingOverImage(composite);
  }
  // Without a context the drawing is skipped, and the image returned below shows what the buffer
  // already held.
  if (buffer && ciContext)
    ciContext->render(composite, buffer);
  return platform::CIImage::imageWithCVPixelBuffer(buffer);
}

std::shared_ptr<platform::CIContext> RendererUtilities::ciContext_P3OutputSpace() {
  return contextWithOutputSpace(platform::kCGColorSpaceDisplayP3);
}

std::shared_ptr<platform::CIContext> RendererUtilities::ciContext_srgbOutputSpace() {
  return contextWithOutputSpace(platform::kCGColorSpaceSRGB);
}

}  // namespace lumetra
