#include "platform/imageio/CGColorSpace.h"

#include "platform/base/NoDestructor.h"

#include <cstring>

namespace platform {

std::shared_ptr<const CGColorSpace> CGColorSpace::sRGB() {
  static NoDestructor<std::shared_ptr<const CGColorSpace>> space(
      std::make_shared<const CGColorSpace>(Bytes{}));
  return *space;
}

std::shared_ptr<const CGColorSpace> CGColorSpace::createWithICCProfile(Bytes iccProfile) {
  // Bitmaps are RGB: the profile of a grey or CMYK original no longer describes their values
  // once they have been converted, so such a picture is taken as sRGB.
  constexpr size_t kColorSpaceOffset = 16;
  if (iccProfile.size() < kColorSpaceOffset + 4 ||
      std::memcmp(iccProfile.data() + kColorSpaceOffset, "RGB ", 4) != 0)
    return sRGB();
  return std::make_shared<const CGColorSpace>(std::move(iccProfile));
}

}  // namespace platform
