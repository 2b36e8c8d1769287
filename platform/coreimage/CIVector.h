#pragma once

#include <cstddef>
#include <vector>

namespace platform {

// A short list of numbers handed to kernels: a point, a colour or any few values.
class CIVector {
 public:
  static CIVector vectorWithX(double x) { return CIVector({x}); }
  static CIVector vectorWithX(double x, double y) { return CIVector({x, y}); }
  static CIVector vectorWithX(double x, double y, double z) { return CIVector({x, y, z}); }
  static CIVector vectorWithX(double x, double y, double z, double w) { return CIVector({x, y, z, w}); }

  size_t count() const { return m_values.size(); }
  // 0 beyond the last value.
  double valueAtIndex(size_t index) const { return index < m_values.size() ? m_values[index] : 0; }
  double X() const { return valueAtIndex(0); }
  double Y() const { return valueAtIndex(1); }
  double Z() const { return valueAtIndex(2); }
  double W() const { return valueAtIndex(3); }

  bool operator==(const CIVector&) const = default;

 private:
  explicit CIVector(std::vector<double> values) : m_values(std::move(values)) {}

  std::vector<double> m_values;
};

}  // namespace platform
