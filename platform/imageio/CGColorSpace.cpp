#include "platform/imageio/CGColorSpace.h"

#include <lcms2.h>

#include <cstring>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/NSLog.h"

namespace platform {
namespace {

// The bytes of a Display P3 profile: P3 primaries, white D65, the sRGB tone curve. Made once per
// process; the creation date is fixed so that every process makes the same bytes, and a picture
// written by one is recognised as Display P3 by another.
Bytes makeDisplayP3Profile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // IEC 61966-2-1: y = ((x + 0.055) / 1.055)^2.4 above 0.04045, x / 12.92 below.
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = curve != nullptr ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
  cmsFreeToneCurve(curve);
  Bytes bytes;
  if (profile == nullptr) {
    NSLog("Could not make the Display P3 colour profile");
    return bytes;
  }
  if (cmsMLU* description = cmsMLUalloc(nullptr, 1)) {
    cmsMLUsetASCII(description, "en", "US", "Display P3");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
  }
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
      bytes.clear();
  }
  cmsCloseProfile(profile);
  if (bytes.empty()) {
    NSLog("Could not make the Display P3 colour profile");
    return bytes;
  }
  // dateTimeNumber: six big-endian 16-bit fields at offset 24 (2020-01-01 00:00:00).
  constexpr size_t kDateOffset = 24;
  const uint8_t date[12] = {0x07, 0xE4, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes.data() + kDateOffset, date, sizeof date);
  return bytes;
}

}  // namespace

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

std::shared_ptr<const CGColorSpace> CGColorSpace::createWithName(std::string_view name) {
  if (name == kCGColorSpaceSRGB) {
    // The platform's own sRGB needs no profile bytes: readers assume sRGB where there are none.
    static NoDestructor<std::shared_ptr<const CGColorSpace>> space(
        std::make_shared<const CGColorSpace>(Bytes{}, std::string(kCGColorSpaceSRGB)));
    return *space;
  }
  if (name == kCGColorSpaceDisplayP3) {
    static NoDestructor<std::shared_ptr<const CGColorSpace>> space(std::make_shared<const CGColorSpace>(
        makeDisplayP3Profile(), std::string(kCGColorSpaceDisplayP3)));
    return *space;
  }
  return nullptr;
}

bool CGColorSpace::operator==(const CGColorSpace& other) const {
  if (!m_name.empty() && m_name == other.m_name)
    return true;
  return m_iccProfile == other.m_iccProfile;
}

}  // namespace platform
