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

// A genuine baseline JPEG of flat grey at any size, written by hand in a moment and a little
// memory: one grey component whose Huffman tables have a single one-bit code each, so every
// 8 × 8 block takes two bits (DC unchanged, end of block).
inline std::string flatJPEG(uint16_t width, uint16_t height) {
  const auto be16 = [](unsigned value) {
    return std::string{char(value >> 8), char(value & 0xFF)};
  };
  std::string jpeg = "\xFF\xD8";
  jpeg += "\xFF\xDB" + be16(67) + '\0' + std::string(64, '\x01');
  jpeg += "\xFF\xC0" + be16(11) + '\x08' + be16(height) + be16(width) + '\x01' +
          std::string("\x01\x11\x00", 3);
  for (const char tableClass : {'\x00', '\x10'})  // DC, then AC: one code each, for symbol 0
    jpeg += "\xFF\xC4" + be16(20) + tableClass + '\x01' + std::string(15, '\0') + '\0';
  jpeg += "\xFF\xDA" + be16(8) + std::string("\x01\x01\x00\x00\x3F\x00", 6);
  const uint64_t bits = uint64_t{(width + 7u) / 8} * ((height + 7u) / 8) * 2;
  jpeg += std::string(bits / 8, '\0');
  if (bits % 8 != 0)
    jpeg += char(0xFF >> (bits % 8));  // the last byte padded with one-bits
  return jpeg + "\xFF\xD9";
}

// `png` with an ancillary chunk of `size` junk bytes after its header: a file that big that
// holds no more picture data than before.
inline std::string withJunkChunk(const std::string& png, size_t size) {
  std::string chunk = "juNk" + std::string(size, 'j');
  uint32_t crc = 0xFFFFFFFF;
  for (const unsigned char byte : chunk) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  crc = ~crc;
  const auto be32 = [](uint32_t value) {
    return std::string{char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF),
                       char(value & 0xFF)};
  };
  const size_t afterHeader = 8 + 25;  // signature, IHDR
  return png.substr(0, afterHeader) + be32(uint32_t(size)) + chunk + be32(crc) +
         png.substr(afterHeader);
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
