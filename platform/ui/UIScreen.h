#pragma once

#include <memory>

#include "platform/foundation/CGGeometry.h"

namespace platform {

// The screen the program shows on: its size in points and how many pixels make a point.
class UIScreen {
 public:
  static std::shared_ptr<UIScreen> mainScreen();

  double scale() const { return m_scale; }
  void setScale(double scale) { m_scale = scale; }
  const CGRect& bounds() const { return m_bounds; }
  void setBounds(CGRect bounds) { m_bounds = bounds; }

 private:
  double m_scale = 2.0;
  CGRect m_bounds = CGRectMake(0, 0, 1024, 768);
};

}  // namespace platform
