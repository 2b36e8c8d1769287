#pragma once

#include "platform/ui/CGColor.h"

namespace platform {

class UIColor {
 public:
  static UIColor colorWithWhite(double white, double alpha) { return UIColor({white, white, white, alpha}); }
  static UIColor colorWithRed(double red, double green, double blue, double alpha) {
    return UIColor({red, green, blue, alpha});
  }
  static UIColor clearColor() { return UIColor({0, 0, 0, 0}); }
  static UIColor blackColor() { return colorWithWhite(0, 1); }
  static UIColor whiteColor() { return colorWithWhite(1, 1); }

  const platform::CGColor& CGColor() const { return m_color; }
  // Makes this the fill colour of the current drawing context, if there is one.
  void setFill() const;
  bool operator==(const UIColor&) const = default;

 private:
  explicit UIColor(platform::CGColor color) : m_color(color) {}
  platform::CGColor m_color;
};

}  // namespace platform
