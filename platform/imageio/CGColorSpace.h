#pragma once

#include <memory>

#include "platform/foundation/Value.h"

namespace platform {

// The colour space of a bitmap's RGB values. Pictures that carry an ICC profile keep its bytes
// unchanged, so whoever shows or writes them can honour it; pictures without one are sRGB, as
// the platform assumes.
class CGColorSpace {
 public:
  static std::shared_ptr<const CGColorSpace> sRGB();
  // A colour space described by `iccProfile`; sRGB when the profile is empty or describes
  // anything but RGB.
  static std::shared_ptr<const CGColorSpace> createWithICCProfile(Bytes iccProfile);

  // Empty for the platform's own sRGB.
  const Bytes& iccProfile() const { return m_iccProfile; }

  explicit CGColorSpace(Bytes iccProfile) : m_iccProfile(std::move(iccProfile)) {}

 private:
  Bytes m_iccProfile;
};

using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

}  // namespace platform
