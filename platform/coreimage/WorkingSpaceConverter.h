#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/coreimage/ToneCurveTable.h"
#include "platform/imageio/CGColorSpace.h"

namespace platform {

// Converts pixels between one colour space and the working space of image processing
// (linear-light sRGB primaries, white D65, floats that may leave 0…1). Pixels are RGBA, alpha
// premultiplied on both sides: the colour is divided by alpha before the tone curves and
// multiplied again after, and a pixel of alpha 0 (or NaN) converts to all zero.
//
// Profiles made of three tone curves and a matrix (displays, cameras' RGB spaces, sRGB, Display
// P3) convert through sampled curves and a matrix, all derived from the profile by the colour
// management library; other profiles through that library's own float transforms, which are
// slower. Immutable once made; safe from any thread.
class WorkingSpaceConverter {
 public:
  // The converter of `space` (sRGB for nullptr), made on first use and kept for later ones; a
  // profile that cannot be read is logged once and treated as sRGB. Safe from any thread.
  static std::shared_ptr<const WorkingSpaceConverter> forColorSpace(const CGColorSpaceRef& space);

  // In place: RGBA floats in this colour space → the working space.
  void toWorking(float* rgba, size_t count) const;
  // In place: RGBA floats in the working space → this colour space, unclamped.
  void fromWorking(float* rgba, size_t count) const;
  // 8-bit BGRA in this colour space → RGBA floats in the working space.
  void toWorkingFromBGRA8(const uint8_t* bgra, float* rgba, size_t count) const;
  // RGBA floats in the working space → 8-bit BGRA in this colour space: alpha rounded and
  // clamped to 0…255, the colour clamped to 0…1 before it is multiplied by that alpha; NaN
  // becomes 0.
  void fromWorkingToBGRA8(const float* rgba, uint8_t* bgra, size_t count) const;

  ~WorkingSpaceConverter();

 private:
  struct LibraryTransforms;  // the colour management library's own transforms
  using Matrix = std::array<float, 9>;

  WorkingSpaceConverter() = default;
  // Reads the profile of `space`; a profile that cannot be read makes an sRGB converter.
  static std::shared_ptr<const WorkingSpaceConverter> make(const CGColorSpace& space);

  // Unpremultiplied RGB, in place.
  void decodeColors(float* rgba, size_t count) const;
  void encodeColors(float* rgba, size_t count) const;
  // Runs `step` on straight (unpremultiplied) colours of premultiplied pixels, in chunks; pixels
  // without coverage become all zero.
  using ColorStep = void (WorkingSpaceConverter::*)(float* rgba, size_t count) const;
  void convertStraightColors(float* rgba, size_t count, ColorStep step) const;

  // Matrix and curves; absent when `m_transforms` does the work.
  std::array<std::optional<ToneCurveTable>, 3> m_toLinear;
  std::array<std::optional<ToneCurveTable>, 3> m_fromLinear;
  std::array<std::array<float, 256>, 3> m_byteToLinear{};  // the curves at the 256 byte values
  std::optional<Matrix> m_toWorking;    // row-major; absent when it is the identity
  std::optional<Matrix> m_fromWorking;  // row-major; absent when it is the identity
  std::shared_ptr<const LibraryTransforms> m_transforms;
};

}  // namespace platform
