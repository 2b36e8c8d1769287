#pragma once

#include "platform/imageio/CGImage.h"

namespace platform::codecs {

// The image turned upright by an EXIF orientation (1 to 8): mirrored and rotated so that what
// the camera saw as the top is at the top. Orientation 1, 0 or an unknown value leaves it as it is.
CGImageRef applyOrientation(const CGImageRef& image, int orientation);

}  // namespace platform::codecs
