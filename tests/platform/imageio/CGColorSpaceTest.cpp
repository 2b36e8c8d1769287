#include "platform/imageio/CGColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

Bytes profileFor(const char* dataColorSpace) {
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
