#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/XvfbDisplay.h"

namespace platform::testing {

// What a display shows, read back from the server: RGB pixels, rows top to bottom.
class ScreenCapture {
 public:
  struct Pixel {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    // Rec. 709 luma, 0…255.
    double luma() const { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }
    bool operator==(const Pixel&) const = default;
  };

  // The whole screen as it is now; nothing when the server does not answer.
  static std::optional<ScreenCapture> take(const XvfbDisplay& display);

  int width() const { return m_width; }
  int height() const { return m_height; }
  // The pixel at (x, y); black outside the screen.
  Pixel at(int x, int y) const;
  // The part of the screen inside `frame`, cut to the screen.
  ScreenCapture cropped(const XvfbDisplay::Frame& frame) const;
  // Writes the pixels as a PNG file; false when it could not be written.
  bool writePNG(const std::string& path) const;

 private:
  ScreenCapture(int width, int height, std::vector<Pixel> pixels)
      : m_width(width), m_height(height), m_pixels(std::move(pixels)) {}

  int m_width;
  int m_height;
  std::vector<Pixel> m_pixels;
};

}  // namespace platform::testing
