/*
 * Writes small JPEG and PNG files, either from a repeatable generated pattern or from the caller's
 * RGB bytes. The public functions open the file and supply rows, and the two compress helpers
 * drive libjpeg and libpng. Both libraries report fatal errors through a callback that must not
 * return, so each helper sets a jump point, cleans up there and returns false. The generator's
 * state passes from row to row, so rows have to be made in order.
 */
#include "platform/testing/TestPictures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <png.h>

namespace platform::testing {

namespace {

struct CloseFile {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, CloseFile>;

// One row of RGB pixels: shading across the picture with grain from a small generator.
void fillRow(std::vector<uint8_t>& row, int y, int width, int height, uint32_t& state) {
  for (int x = 0; x < width; ++x) {
    // Unsigned arithmetic wraps, which the generator relies on. The top four bits give 0…15, so
    // grain is -8…7.
    state = state * 1664525u + 1013904223u;
    int grain = static_cast<int>(state >> 28) - 8;
    // Red follows the column and green the row: at x = 50 of 100, red is 127 plus the grain. Blue
    // stays around 128, from 96 to 156.
    row[3 * x + 0] = static_cast<uint8_t>(std::clamp(255 * x / width + grain, 0, 255));
    row[3 * x + 1] = static_cast<uint8_t>(std::clamp(255 * y / height + grain, 0, 255));
    row[3 * x + 2] = static_cast<uint8_t>(std::clamp(128 + grain * 4, 0, 255));
  }
}

// base must stay the first member, because jpegErrorExit casts libjpeg's pointer to it back to the
// whole struct.
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// "Exif\0\0" and a big-endian TIFF structure: the first directory holds the orientation and a
// pointer to the EXIF directory, which holds the capture dates when `dateTime` is given.
std::vector<uint8_t> exifSegment(int orientation, const std::string& dateTime) {
  std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v >> 8)); out.push_back(uint8_t(v)); };
  auto u32 = [&](uint32_t v) { u16(v >> 16); u16(v & 0xffff); };
  // Dates are written only for text of exactly 19 characters, which with its closing zero fills
  // the 20 bytes declared below. Text of another length is left out and the orientation is still
  // written.
  const bool dated = dateTime.size() == 19;
  // Offsets count from the first 'M', not from "Exif". The header takes 8 bytes, so the first
  // directory starts at 8.
  u32(8);
  u16(dated ? 2 : 1);
  // A 16-bit value sits in the first half of its four-byte field, so a zero pair pads it.
  u16(0x0112); u16(3); u32(1); u16(static_cast<uint32_t>(orientation)); u16(0);
  if (dated) {
    // 38 is where the second directory starts: 8 for the header, 2 for the entry count, two
    // entries of 12 and 4 for the closing link.
    u16(0x8769); u16(4); u32(1); u32(38);
  }
  u32(0);
  if (dated) {
    u16(2);
    // The second directory takes 2 + 24 + 4 = 30 bytes, so the first date is at 38 + 30 = 68 and
    // the second 20 bytes later, at 88. Adding an entry to either directory shifts these offsets.
    u16(0x9003); u16(2); u32(20); u32(68);
    u16(0x9004); u16(2); u32(20); u32(88);
    u32(0);
    for (int copy = 0; copy < 2; ++copy) {
      out.insert(out.end(), dateTime.begin(), dateTime.end());
      out.push_back(0);
    }
  }
  return out;
}

bool compressJPEG(FILE* file, int width, int height, uint32_t seed, int orientation, const std::string& dateTime,
                  std::vector<uint8_t>& row) {
  jpeg_compress_struct info;
  // Zeroed so that jpeg_destroy_compress can also run when creation itself fails.
  std::memset(&info, 0, sizeof info);
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  // Returns zero when first called and 1 when jpegErrorExit jumps back here.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  // Extra markers belong between jpeg_start_compress and the first scanline. Orientation 1 without
  // a date needs no EXIF segment.
  if (orientation != 1 || !dateTime.empty()) {
    const std::vector<uint8_t> exif = exifSegment(orientation, dateTime);
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  // The same seed and size give the same pixels; seed 0 starts the generator at 1.
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    fillRow(row, y, width, height, state);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// `rowAt(y)` gives row y's 3 × `width` bytes of RGB.
bool compressPNG(FILE* file, int width, int height, const std::function<const uint8_t*(int)>& rowAt) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The order matters: the jump buffer is touched only once both structs exist.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, rowAt(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool TestPictures::writeJPEG(const std::string& path, int width, int height, uint32_t seed, int orientation,
                             const std::string& dateTime) {
  // The "e" opens the file close-on-exec, so programs started meanwhile do not inherit it.
  FilePtr file(std::fopen(path.c_str(), "wbe"));
  std::vector<uint8_t> row(3 * static_cast<size_t>(width));
  return file && compressJPEG(file.get(), width, height, seed, orientation, dateTime, row);
}

bool TestPictures::writePNG(const std::string& path, int width, int height) {
  FilePtr file(std::fopen(path.c_str(), "wbe"));
  std::vector<uint8_t> row(3 * static_cast<size_t>(width));
  // A fixed start, so pictures of equal size have equal pixels.
  uint32_t state = 1;
  return file && compressPNG(file.get(), width, height, [&](int y) {
           fillRow(row, y, width, height, state);
           return row.data();
         });
}

bool TestPictures::writeRGBPNG(const std::string& path, int width, int height, const uint8_t* pixels) {
  FilePtr file(std::fopen(path.c_str(), "wbe"));
  const size_t stride = 3 * static_cast<size_t>(width);
  // The flush brings out write errors still hidden by buffering, such as a full disk, since
  // CloseFile discards the result of fclose.
  return file && width > 0 && height > 0 &&
         compressPNG(file.get(), width, height,
                     [&](int y) { return pixels + static_cast<size_t>(y) * stride; }) &&
         std::fflush(file.get()) == 0;
}

}  // namespace platform::testing
