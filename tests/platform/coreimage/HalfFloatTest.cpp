#include "platform/coreimage/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

TEST(HalfFloatTest, RoundsToNearestEvenAndBackExactly) {
  struct Case {
    float value;
    uint16_t half;
    float back;  // the half's own value
  };
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{1.0f, 0x3c00, 1.0f}, Case{-2.0f, 0xc000, -2.0f}, Case{0.0f, 0x0000, 0.0f},
                        Case{-0.0f, 0x8000, -0.0f},
                        Case{1 + 0x1p-11f, 0x3c00, 1.0f},              // a tie goes to the even neighbour
                        Case{1 + 3 * 0x1p-11f, 0x3c02, 1 + 0x1p-9f},   // and this one up
                        Case{65504.0f, 0x7bff, 65504.0f},               // the largest half
                        Case{65519.0f, 0x7bff, 65504.0f},
                        Case{65520.0f, 0x7c00, kInfinity},              // rounds beyond it
                        Case{-kInfinity, 0xfc00, -kInfinity},
                        Case{0x1p-14f, 0x0400, 0x1p-14f},               // the smallest normal
                        Case{0x1p-24f, 0x0001, 0x1p-24f},               // the smallest subnormal
                        Case{0x1p-25f, 0x0000, 0.0f},                   // a tie, to zero
                        Case{1.5f * 0x1p-25f, 0x0001, 0x1p-24f},
                        Case{-1023 * 0x1p-24f, 0x83ff, -1023 * 0x1p-24f},
                        Case{1023.5f * 0x1p-24f, 0x0400, 0x1p-14f}}) {  // subnormal carries into normal
    EXPECT_EQ(HalfFloat::fromFloat(c.value), c.half) << c.value;
    EXPECT_EQ(HalfFloat::toFloat(c.half), c.back) << c.value;
    EXPECT_EQ(std::signbit(HalfFloat::toFloat(c.half)), std::signbit(c.back)) << c.value;
  }
  EXPECT_TRUE(std::isnan(HalfFloat::toFloat(HalfFloat::fromFloat(std::numeric_limits<float>::quiet_NaN()))));
}

}  // namespace
}  // namespace platform
