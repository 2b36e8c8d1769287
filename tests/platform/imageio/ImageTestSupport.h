#pragma once

// Helpers shared by the image tests: fixture paths, a temporary folder, bitmaps of four coloured
// quadrants and a reading of their corners.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/NSURL.h"
#include "platform/imageio/CGImage.h"
#include "platform/imageio/CGImageDestination.h"
#include "platform/imageio/CGImageSource.h"

namespace imagetest {

inline std::string fixture(const std::string& name) {
  return std::string(LUMETRA_SOURCE_DIR) + "/tests/fixtures/imageio/" + name;
}

inline platform::NSURL fixtureURL(const std::string& name) {
  return platform::NSURL::fileURLWithPath(fixture(name));
}

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumetra-image-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TemporaryDirectory() { std::filesystem::remove_all(m_path); }
  std::string path(const std::string& name) const { return m_path + "/" + name; }
  platform::NSURL url(const std::string& name) const {
    return platform::NSURL::fileURLWithPath(path(name));
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

 private:
  std::string m_path;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Red top left, green top right, blue bottom left and white bottom right, like the fixtures.
inline platform::CGImageRef quadrants(size_t width, size_t height) {
  platform::Bytes pixels(width * height * 3);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (y * width + x) * 3;
      const bool right = x >= width / 2, bottom = y >= height / 2;
      p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
      p[1] = (right && !bottom) || (right && bottom) ? 255 : 0;
      p[2] = (!right && bottom) || (right && bottom) ? 255 : 0;
    }
  }
  return platform::CGImage::create(width, height, platform::CGImage::PixelFormat::RGB8,
                                   std::move(pixels), nullptr);
}

inline bool writeJPEG(const platform::CGImageRef& image, const platform::NSURL& url,
                      double quality = 0.95) {
  platform::ValueDictionary properties;
  properties[platform::Value(platform::kCGImageDestinationLossyCompressionQuality)] =
      platform::Value::real(quality);
  const auto destination = platform::CGImageDestinationCreateWithURL(url, "public.jpeg", 1);
  platform::CGImageDestinationAddImage(destination, image, platform::Value(std::move(properties)));
  return platform::CGImageDestinationFinalize(destination);
}

// The colour of a pixel as one letter: R, G, B, W (white), Y (yellow), K (black), ? otherwise.
inline char colorAt(const platform::CGImageRef& image, size_t x, size_t y) {
  const auto data = image->data();
  const uint8_t* p = data.data() + (y * image->width() + x) * image->bytesPerPixel();
  const auto on = [](uint8_t v) { return v > 200; };
  const auto off = [](uint8_t v) { return v < 55; };
  const char* letters = "KBGCRMYW";
  if ((on(p[0]) || off(p[0])) && (on(p[1]) || off(p[1])) && (on(p[2]) || off(p[2])))
    return letters[(on(p[0]) << 2) | (on(p[1]) << 1) | on(p[2])];
  return '?';
}

// The colours a few pixels in from each corner: top left, top right, bottom left, bottom right.
inline std::string corners(const platform::CGImageRef& image) {
  if (!image || image->data().empty())
    return "";
  const size_t w = image->width(), h = image->height();
  const size_t dx = std::max<size_t>(1, w / 8), dy = std::max<size_t>(1, h / 8);
  return {colorAt(image, dx, dy), colorAt(image, w - 1 - dx, dy), colorAt(image, dx, h - 1 - dy),
          colorAt(image, w - 1 - dx, h - 1 - dy)};
}

}  // namespace imagetest
