#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {

// Names of the colour spaces the platform knows by name.
inline constexpr std::string_view kCGColorSpaceSRGB = "kCGColorSpaceSRGB";
inline constexpr std::string_view kCGColorSpaceDisplayP3 = "kCGColorSpaceDisplayP3";

// The colour space of a bitmap's RGB values. Pictures that carry an ICC profile keep its bytes
// unchanged, so whoever shows or writes them can honour it; pictures without one are sRGB, as
// the platform assumes.
class CGColorSpace {
 public:
  static std::shared_ptr<const CGColorSpace> sRGB();
  // A colour space described by `iccProfile`; sRGB when the profile is empty or describes
  // anything but RGB.
  static std::shared_ptr<const CGColorSpace> createWithICCProfile(Bytes iccProfile);
  // One of the named colour spaces above (Display P3 has the sRGB tone curve and the P3
  // primaries, white D65); nullptr for any other name.
  static std::shared_ptr<const CGColorSpace> createWithName(std::string_view name);

  // Empty for the platform's own sRGB.
  const Bytes& iccProfile() const { return m_iccProfile; }
  // The name it was created with; empty for a colour space made from a profile.
  const std::string& name() const { return m_name; }

  // Two colour spaces are equal when they convert colours alike: the same name, or the same
  // profile bytes (the platform's sRGB and sRGB by name are equal).
  bool operator==(const CGColorSpace& other) const;

  explicit CGColorSpace(Bytes iccProfile, std::string name = {})
      : m_iccProfile(std::move(iccProfile)), m_name(std::move(name)) {}

 private:
  Bytes m_iccProfile;
  std::string m_name;
};

using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

inline CGColorSpaceRef CGColorSpaceCreateWithName(std::string_view name) {
  return CGColorSpace::createWithName(name);
}

}  // namespace platform
