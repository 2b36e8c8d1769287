/*
 * Copies the X server's root window into plain RGB pixels that can be read, cropped or saved
 * without a connection. A capture starts in take, which opens its own connection, fetches one
 * image and converts each pixel through the channel masks. Cropping builds a second, independent
 * capture, and PNG output hands the pixel array directly to TestPictures.
 */
#include "platform/testing/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "platform/testing/TestPictures.h"

namespace platform::testing {

namespace {
// Scales one channel to 0…255 whatever its width. With mask 0xF800 the shift is 11 and the maximum
// 31, so a channel value of 31 gives 255 and 16 gives 131 (4080 / 31, rounded down). A zero mask
// must return early, or the division would be by zero.
uint8_t component(unsigned long pixel, unsigned long mask) {
  if (mask == 0)
    return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long maximum = mask >> shift;
  return static_cast<uint8_t>(value * 255 / maximum);
}

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
}  // namespace

std::optional<ScreenCapture> ScreenCapture::take(const XvfbDisplay& xvfb) {
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(xvfb.name().c_str()));
  if (!display)
    return std::nullopt;
  const Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display.get(), root, &attributes))
    return std::nullopt;
  XImage* image = XGetImage(display.get(), root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image)
    return std::nullopt;
  std::vector<Pixel> pixels(static_cast<size_t>(attributes.width) *
                            static_cast<size_t>(attributes.height));
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long value = XGetPixel(image, x, y);
      pixels[static_cast<size_t>(y) * static_cast<size_t>(attributes.width) +
             static_cast<size_t>(x)] = {component(value, image->red_mask),
                                        component(value, image->green_mask),
                                        component(value, image->blue_mask)};
    }
  }
  // The image is Xlib's own allocation and is freed by hand; the connection closes itself when
  // display goes out of scope.
  XDestroyImage(image);
  return ScreenCapture(attributes.width, attributes.height, std::move(pixels));
}

ScreenCapture::Pixel ScreenCapture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height)
    return {};
  return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

ScreenCapture ScreenCapture::cropped(const XvfbDisplay::Frame& frame) const {
  // Each far edge is clamped no lower than its near edge, so the sizes below cannot be negative.
  // On a screen 100 wide, x = -10 with width 30 gives columns 0 to 20; a frame wholly outside
  // gives an empty capture.
  const int left = std::clamp(frame.x, 0, m_width);
  const int top = std::clamp(frame.y, 0, m_height);
  const int right = std::clamp(frame.x + frame.width, left, m_width);
  const int bottom = std::clamp(frame.y + frame.height, top, m_height);
  std::vector<Pixel> pixels;
  pixels.reserve(static_cast<size_t>(right - left) * static_cast<size_t>(bottom - top));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x)
      pixels.push_back(at(x, y));
  }
  return ScreenCapture(right - left, bottom - top, std::move(pixels));
}

bool ScreenCapture::writePNG(const std::string& path) const {
  // The cast below reads the pixels as packed RGB bytes, which holds only while Pixel has no
  // padding or extra field.
  static_assert(sizeof(Pixel) == 3);
  return TestPictures::writeRGBPNG(path, m_width, m_height,
                                   reinterpret_cast<const uint8_t*>(m_pixels.data()));
}

}  // namespace platform::testing
