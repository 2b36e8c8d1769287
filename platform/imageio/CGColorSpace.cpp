#include "platform/imageio/CGColorSpace.h"

namespace platform {

std::shared_ptr<const CGColorSpace> CGColorSpace::sRGB() {
  static const auto space = std::make_shared<const CGColorSpace>(Bytes{});
  return space;
}

std::shared_ptr<const CGColorSpace> CGColorSpace::createWithICCProfile(Bytes iccProfile) {
  if (iccProfile.empty())
    return sRGB();
  return std::make_shared<const CGColorSpace>(std::move(iccProfile));
}

}  // namespace platform
