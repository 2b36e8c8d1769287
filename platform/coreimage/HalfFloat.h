#pragma once

#include <bit>
#include <cstdint>

namespace platform {

// IEEE 754 binary16 values as stored in pixel buffers, converted in software: the compiler's own
// conversions call into the runtime library for every value, which costs more than the rest of a
// pixel's conversion together.
namespace HalfFloat {

inline float toFloat(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1fu;
  const uint32_t mantissa = half & 0x3ffu;
  if (exponent == 0) {
    // Zero or subnormal: mantissa units of 2^-24.
    const float magnitude = float(mantissa) * 0x1p-24f;
    return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
  }
  if (exponent == 31)
    return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// Rounds to nearest, ties to even; beyond the largest half (65504) is infinity, NaN stays NaN.
inline uint16_t fromFloat(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  bits &= 0x7fffffffu;
  if (bits >= 0x7f800000u)
    return sign | (bits > 0x7f800000u ? 0x7e00u : 0x7c00u);
  if (bits >= 0x477ff000u)  // 65520 and up round to infinity
    return sign | 0x7c00u;
  if (bits < 0x38800000u) {
    // Below the smallest normal half: adding 0.5 leaves the value's 2^-24 units in the low
    // mantissa bits, rounded by the hardware, ties to even. A carry into bit 10 yields the
    // smallest normal half, correctly encoded.
    const float shifted = std::bit_cast<float>(bits) + 0.5f;
    return sign | uint16_t(std::bit_cast<uint32_t>(shifted) - std::bit_cast<uint32_t>(0.5f));
  }
  // Normal: rebias the exponent and round away the 13 low mantissa bits, ties to even.
  const uint32_t odd = (bits >> 13) & 1u;
  bits += (uint32_t(15 - 127) << 23) + 0xfffu + odd;
  return sign | uint16_t(bits >> 13);
}

}  // namespace HalfFloat
}  // namespace platform
