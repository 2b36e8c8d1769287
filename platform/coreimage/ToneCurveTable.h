#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// A tone curve (one channel's transfer function) sampled so that a pixel costs a few integer
// operations and one interpolation instead of a power. Samples are spaced evenly within each
// power of two, so the relative spacing is the same near black as near white, where curves bend
// the most; linear interpolation between them is within a few millionths of the curve.
//
// Negative values are mirrored (f(-x) = -f(x)), so colours outside the gamut survive a round
// trip. Immutable once made; safe from any thread.
class ToneCurveTable {
 public:
  // `curve` is called for values from 0 upwards while the table is made, and later for values
  // beyond the table (256 and up), from any thread.
  explicit ToneCurveTable(std::function<float(float)> curve);

  // The table's samples, held where the compiler can keep them in registers: converting loops
  // write bytes, which may alias anything, and would otherwise reload the table for each pixel.
  class Evaluator {
   public:
    explicit Evaluator(const ToneCurveTable& table) : m_samples(table.m_samples.data()), m_table(&table) {}

    float operator()(float value) const {
      const uint32_t bits = std::bit_cast<uint32_t>(value);
      const uint32_t magnitudeBits = bits & 0x7fffffffu;
      const uint32_t signBit = bits & 0x80000000u;
      float result;
      if (magnitudeBits - kLowestBits < kHighestBits - kLowestBits) [[likely]] {
        const uint32_t offset = magnitudeBits - kLowestBits;
        const uint32_t index = offset >> kFractionBits;
        const float fraction = float(offset & kFractionMask) * (1.0f / float(kFractionMask + 1));
        const float low = m_samples[index];
        result = low + fraction * (m_samples[index + 1] - low);
      } else {
        result = m_table->evaluateOutsideTable(std::bit_cast<float>(magnitudeBits));
      }
      return std::bit_cast<float>(std::bit_cast<uint32_t>(result) ^ signBit);
    }

   private:
    const float* m_samples;
    const ToneCurveTable* m_table;
  };

  float operator()(float value) const { return Evaluator(*this)(value); }

 private:
  // The table spans [2^-24, 2^8) with 2^8 samples per power of two.
  static constexpr uint32_t kLowestBits = 0x33800000u;   // 2^-24
  static constexpr uint32_t kHighestBits = 0x43800000u;  // 2^8
  static constexpr uint32_t kFractionBits = 23 - 8;
  static constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;

  float evaluateOutsideTable(float magnitude) const;

  std::function<float(float)> m_curve;
  std::vector<float> m_samples;
  float m_atZero;
};

}  // namespace platform
