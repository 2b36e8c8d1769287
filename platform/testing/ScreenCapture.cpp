#include "platform/testing/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>

namespace platform::testing {

namespace {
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
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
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
  XDestroyImage(image);
  return ScreenCapture(attributes.width, attributes.height, std::move(pixels));
}

ScreenCapture::Pixel ScreenCapture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height)
    return {};
  return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

ScreenCapture ScreenCapture::cropped(const XvfbDisplay::Frame& frame) const {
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
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "wb"));
  if (!file || m_width == 0 || m_height == 0)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(m_width), static_cast<png_uint_32>(m_height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  static_assert(sizeof(Pixel) == 3);
  for (int y = 0; y < m_height; ++y) {
    const Pixel* row = &m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width)];
    png_write_row(png, reinterpret_cast<png_const_bytep>(row));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fflush(file.get()) == 0;
}

}  // namespace platform::testing
