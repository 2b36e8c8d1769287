#pragma once

namespace platform {

// A colour of image processing: red, green, blue and alpha, not premultiplied, in sRGB.
class CIColor {
 public:
  static CIColor colorWithRed(double red, double green, double blue, double alpha = 1) {
    return CIColor(red, green, blue, alpha);
  }

  double red() const { return m_red; }
  double green() const { return m_green; }
  double blue() const { return m_blue; }
  double alpha() const { return m_alpha; }

 private:
  CIColor(double red, double green, double blue, double alpha)
      : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha) {}

  double m_red;
  double m_green;
  double m_blue;
  double m_alpha;
};

}  // namespace platform
