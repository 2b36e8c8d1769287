/*
 * Checks which colour spaces can be made from ICC profile bytes or from a name, and when two of
 * them are equal. Small hand-made profiles drive the choice between keeping a profile and falling
 * back to sRGB. Display P3 is also sent out as profile bytes and read back, which ties the two
 * ways of making a space together.
 */
#include "platform/imageio/CGColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

Bytes profileFor(const char* dataColorSpace) {
  // An ICC header takes 128 bytes, with the data colour space in bytes 16 to 19; the rest stays
  // zero. The argument must hold at least four characters, hence the trailing space in "RGB ".
  Bytes profile(128, 0);
  std::memcpy(profile.data() + 16, dataColorSpace, 4);
  return profile;
}

TEST(CGColorSpaceTest, KeepsOnlyProfilesThatDescribeRGB) {
  const Bytes rgb = profileFor("RGB ");
  EXPECT_EQ(CGColorSpace::createWithICCProfile(rgb)->iccProfile(), rgb);
  // Grey and CMYK pictures are converted to RGB; their profiles no longer apply.
  for (const Bytes& other : {profileFor("GRAY"), profileFor("CMYK"), Bytes{1, 2, 3}, Bytes{}})
    EXPECT_EQ(CGColorSpace::createWithICCProfile(other), CGColorSpace::sRGB());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(CGColorSpaceTest, NamedSpacesAndTheirEquality) {
  const CGColorSpaceRef srgb = CGColorSpace::createWithName(kCGColorSpaceSRGB);
  const CGColorSpaceRef p3 = CGColorSpace::createWithName(kCGColorSpaceDisplayP3);
  ASSERT_NE(srgb, nullptr);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(srgb->name(), kCGColorSpaceSRGB);
  EXPECT_EQ(p3->name(), kCGColorSpaceDisplayP3);

  // Each comparison runs in both orders, because equality has to be symmetric.
  EXPECT_TRUE(*srgb == *CGColorSpace::sRGB());
  EXPECT_TRUE(*CGColorSpace::sRGB() == *srgb);
  EXPECT_FALSE(*p3 == *srgb);
  EXPECT_FALSE(*srgb == *p3);
  // A picture that carries the Display P3 profile converts exactly as Display P3 by name.
  EXPECT_TRUE(*CGColorSpace::createWithICCProfile(p3->iccProfile()) == *p3);
  EXPECT_TRUE(*p3 == *CGColorSpace::createWithICCProfile(p3->iccProfile()));
  // Describing RGB is not enough to equal a named space: this bare header keeps its own identity.
  EXPECT_FALSE(*CGColorSpace::createWithICCProfile(profileFor("RGB ")) == *p3);
  EXPECT_FALSE(*CGColorSpace::createWithICCProfile(profileFor("RGB ")) == *srgb);
}

TEST(CGColorSpaceTest, DisplayP3CarriesAnRGBDisplayProfile) {
  const Bytes& profile = CGColorSpace::createWithName(kCGColorSpaceDisplayP3)->iccProfile();
  ASSERT_GT(profile.size(), 128u);
  // ICC numbers are big-endian. Widening each byte before the shift keeps the arithmetic unsigned.
  const uint32_t declaredSize = uint32_t(profile[0]) << 24 | uint32_t(profile[1]) << 16 |
                                uint32_t(profile[2]) << 8 | uint32_t(profile[3]);
  EXPECT_EQ(declaredSize, profile.size());
  EXPECT_EQ(std::string(profile.begin() + 12, profile.begin() + 16), "mntr");
  EXPECT_EQ(std::string(profile.begin() + 16, profile.begin() + 20), "RGB ");
  EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");
}

TEST(CGColorSpaceTest, OtherNamesHaveNoColorSpace) {
  // The variant with a trailing space shows that names must match exactly.
  for (const char* name : {"", "kCGColorSpaceAdobeRGB1998", "kCGColorSpaceSRGB ", "sRGB", "Display P3"})
    EXPECT_EQ(CGColorSpace::createWithName(name), nullptr) << name;
}

}  // namespace
}  // namespace platform
