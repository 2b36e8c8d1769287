#pragma once

// Helpers shared by the image-processing tests: pixel buffers made and read pixel by pixel, and
// the sRGB tone curve written out from its definition, to compute expected values independently
// of the code under test.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/coreimage/CVPixelBuffer.h"
#include "platform/coreimage/HalfFloat.h"

namespace coreimagetest {

using Bgra = std::array<uint8_t, 4>;
using Rgba = std::array<float, 4>;

inline platform::CVPixelBufferRef makeBuffer(size_t width, size_t height,
                                             platform::OSType format = platform::kCVPixelFormatType_32BGRA,
                                             platform::CGColorSpaceRef colorSpace = nullptr) {
  platform::CFAttributeDictionary attributes;
  if (colorSpace)
    attributes[platform::kCVImageBufferCGColorSpaceKey] = colorSpace;
  platform::CVPixelBufferRef buffer;
  EXPECT_EQ(platform::CVPixelBufferCreate(platform::kCFAllocatorDefault, width, height, format, &attributes,
                                          &buffer),
            platform::kCVReturnSuccess);
  return buffer;
}

// Pixels by their place in memory: `row` counts from the top.
inline Bgra bgraAt(const platform::CVPixelBuffer& buffer, size_t x, size_t row) {
  Bgra pixel;
  std::memcpy(pixel.data(), buffer.baseAddress() + row * buffer.bytesPerRow() + x * 4, 4);
  return pixel;
}

inline void setBgra(platform::CVPixelBuffer& buffer, size_t x, size_t row, const Bgra& pixel) {
  std::memcpy(buffer.baseAddress() + row * buffer.bytesPerRow() + x * 4, pixel.data(), 4);
}

inline Rgba halfAt(const platform::CVPixelBuffer& buffer, size_t x, size_t row) {
  Rgba pixel;
  for (size_t channel = 0; channel < 4; ++channel) {
    uint16_t half;
    std::memcpy(&half, buffer.baseAddress() + row * buffer.bytesPerRow() + x * 8 + channel * 2, 2);
    pixel[channel] = platform::HalfFloat::toFloat(half);
  }
  return pixel;
}

inline void fillBgra(platform::CVPixelBuffer& buffer, const Bgra& pixel) {
  for (size_t row = 0; row < buffer.height(); ++row) {
    for (size_t x = 0; x < buffer.width(); ++x)
      setBgra(buffer, x, row, pixel);
  }
}

// IEC 61966-2-1, mirrored for negative values.
inline double srgbToLinear(double value) {
  const double magnitude = std::abs(value);
  const double linear = magnitude <= 0.04045 ? magnitude / 12.92 : std::pow((magnitude + 0.055) / 1.055, 2.4);
  return std::copysign(linear, value);
}

inline double linearToSrgb(double value) {
  const double magnitude = std::abs(value);
  const double encoded =
      magnitude <= 0.0031308 ? magnitude * 12.92 : 1.055 * std::pow(magnitude, 1 / 2.4) - 0.055;
  return std::copysign(encoded, value);
}

inline uint8_t toByte(double value) {
  return uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

}  // namespace coreimagetest
