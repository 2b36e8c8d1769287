/*
 * Compresses a bitmap in memory to JPEG through libjpeg, whose fatal errors reach `fail` and jump
 * back into `run`. `encode` checks the bitmap, converts the quality and owns the Session, which
 * `run` fills from the frame below. The compressed bytes gather in a buffer that libjpeg
 * allocates, and are copied out only after `run` succeeds.
 */
#include "platform/imageio/codecs/JPEGEncoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace platform::codecs {
namespace {

// Everything one encode touches, outside the frame that calls setjmp.
struct Session {
  jpeg_compress_struct info{};
  // `manager` has to stay first: `fail` receives a pointer to it and casts that to the whole
  // struct to reach `jump`.
  struct {
    jpeg_error_mgr manager;
    jmp_buf jump;
  } error{};
  bool created = false;
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;

  ~Session() {
    if (created)
      jpeg_destroy_compress(&info);
    free(output);
  }
};

[[noreturn]] void fail(j_common_ptr info) {
  auto* error = reinterpret_cast<decltype(Session::error)*>(info->err);
  longjmp(error->jump, 1);
}

void quiet(j_common_ptr, int) {}

bool run(Session& s, const CGImage& image, std::span<const uint8_t> pixels, int quality) {
  s.info.err = jpeg_std_error(&s.error.manager);
  s.error.manager.error_exit = fail;
  s.error.manager.emit_message = quiet;
  // Creating the compressor can already raise an error, so the handlers and the jump target are
  // set before it.
  if (setjmp(s.error.jump))
    return false;
  jpeg_create_compress(&s.info);
  s.created = true;
  jpeg_mem_dest(&s.info, &s.output, &s.outputSize);
  s.info.image_width = JDIMENSION(image.width());
  s.info.image_height = JDIMENSION(image.height());
  s.info.input_components = int(image.bytesPerPixel());
  // RGBX reads four bytes a pixel and ignores the fourth; the choice has to agree with
  // `input_components`.
  s.info.in_color_space = image.hasAlpha() ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, quality, TRUE);
  jpeg_start_compress(&s.info, TRUE);
  // libjpeg takes the profile only between the start of compression and the first scanline.
  const Bytes& profile = image.colorSpace()->iccProfile();
  if (!profile.empty())
    jpeg_write_icc_profile(&s.info, profile.data(), unsigned(profile.size()));
  const size_t stride = image.bytesPerRow();
  while (s.info.next_scanline < s.info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * s.info.next_scanline);
    jpeg_write_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_compress(&s.info);
  return true;
}

}  // namespace

std::optional<Bytes> JPEGEncoder::encode(const CGImage& image, double quality) {
  const std::span<const uint8_t> pixels = image.data();
  if (pixels.empty() || image.width() == 0 || image.height() == 0 || image.width() > JPEG_MAX_DIMENSION ||
      image.height() > JPEG_MAX_DIMENSION)
    return std::nullopt;
  // NaN and infinities count as best quality. 0.8 becomes 80, while 0.004 rounds to 0 and is
  // raised to 1.
  const double clamped = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
  const int libraryQuality = std::max(1, int(std::lround(clamped * 100.0)));
  Session s;
  if (!run(s, image, pixels, libraryQuality) || !s.output)
    return std::nullopt;
  return Bytes(s.output, s.output + s.outputSize);
}

}  // namespace platform::codecs
