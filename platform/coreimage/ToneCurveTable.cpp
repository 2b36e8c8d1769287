#include "platform/coreimage/ToneCurveTable.h"

#include <cmath>

namespace platform {

ToneCurveTable::ToneCurveTable(std::function<float(float)> curve) : m_curve(std::move(curve)) {
  const uint32_t count = ((kHighestBits - kLowestBits) >> kFractionBits) + 1;
  m_samples.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    m_samples[i] = m_curve(std::bit_cast<float>(kLowestBits + (i << kFractionBits)));
  m_atZero = m_curve(0);
}

float ToneCurveTable::evaluateOutsideTable(float magnitude) const {
  if (std::isnan(magnitude))
    return magnitude;
  if (magnitude < 0x1p-24f)  // so close to black that a straight line to the first sample will do
    return m_atZero + magnitude * 0x1p24f * (m_samples[0] - m_atZero);
  return m_curve(magnitude);
}

}  // namespace platform
