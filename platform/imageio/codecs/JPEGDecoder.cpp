#include "platform/imageio/codecs/JPEGDecoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/ExifReader.h"

namespace platform::codecs {
namespace {

// More scans than any encoder writes; a file with more is built to make decoding crawl.
constexpr int kMaxProgressiveScans = 500;
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kICCMarker = JPEG_APP0 + 2;

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct Input {
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

enum class Goal { Header, Pixels };

// Everything one decode touches. It lives in the caller's frame, outside the function that calls
// setjmp, so that a jump out of the library skips no destructor.
struct Session {
  jpeg_decompress_struct info{};
  struct {
    jpeg_error_mgr manager;
    jmp_buf jump;
  } error{};
  jpeg_progress_mgr progress{};
  bool created = false;
  ImageInfo header;
  Bytes exif;  // the APP1 EXIF payload from its TIFF header on
  Bytes rows;
  Bytes converted;

  ~Session() {
    if (created)
      jpeg_destroy_decompress(&info);
  }
};

[[noreturn]] void fail(j_common_ptr info) {
  auto* error = reinterpret_cast<decltype(Session::error)*>(info->err);
  longjmp(error->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
  if (level >= 0)
    return;
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
      fail(info);
    default:
      return;  // harmless oddities such as stray bytes between markers
  }
}

void onProgress(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxProgressiveScans)
    fail(info);
}

// The smallest n/8 whose output still has its longer side at least `minLongSide`.
int scaleNumerator(uint32_t width, uint32_t height, uint32_t minLongSide) {
  const uint64_t longSide = std::max(width, height);
  if (minLongSide == 0)
    return 8;
  for (int n = 1; n < 8; ++n) {
    if ((longSide * n + 7) / 8 >= minLongSide)
      return n;
  }
  return 8;
}

void cmykToRGB(const uint8_t* in, uint8_t* out, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    const int k = inverted ? in[3] : 255 - in[3];
    for (int c = 0; c < 3; ++c) {
      const int value = inverted ? in[c] : 255 - in[c];
      out[c] = static_cast<uint8_t>((value * k + 127) / 255);
    }
  }
}

void keepMarkers(Session& s) {
  for (jpeg_saved_marker_ptr marker = s.info.marker_list; marker; marker = marker->next) {
    if (marker->marker == kExifMarker && marker->data_length > 6 &&
        std::memcmp(marker->data, "Exif\0\0", 6) == 0 && s.exif.empty()) {
      s.exif.assign(marker->data + 6, marker->data + marker->data_length);
    }
  }
  JOCTET* profile = nullptr;
  unsigned int length = 0;
  if (jpeg_read_icc_profile(&s.info, &profile, &length) && profile) {
    s.header.iccProfile.assign(profile, profile + length);
    free(profile);
  }
}

// Bytes from the first scan's data to the end of the input: what the picture is coded in (with
// later scans and whatever trails them). libjpeg has read up to the first scan's header.
uint64_t scanDataBytes(const Session& s, const Input& input) {
  uint64_t total = input.size;
  uint64_t consumed = input.size;
  if (input.file) {
    struct stat status {};
    const off_t position = ftello(input.file);
    if (fstat(fileno(input.file), &status) != 0 || position < 0)
      return 0;
    total = uint64_t(status.st_size);
    consumed = uint64_t(position);
  }
  consumed -= std::min<uint64_t>(consumed, s.info.src->bytes_in_buffer);
  return total > consumed ? total - consumed : 0;
}

// Huffman coding spends at least one bit on each 8 × 8 block of each component, even in the
// first scan of a progressive file; a file with fewer bits than that cannot hold the picture its
// frame header claims. Arithmetic coding has no such floor, so it is taken at its word.
bool dataCanHoldFrame(const Session& s, uint64_t dataBytes) {
  if (s.info.arith_code)
    return true;
  uint64_t blocks = 0;
  for (int c = 0; c < s.info.num_components; ++c)
    blocks += uint64_t{s.info.comp_info[c].width_in_blocks} * s.info.comp_info[c].height_in_blocks;
  return dataBytes >= blocks / 8;
}

// Runs libjpeg. Only plain data and `s` are touched between setjmp and the end.
bool run(Session& s, const Input& input, Goal goal, uint32_t minLongSide, RowSink* sink) {
  s.info.err = jpeg_std_error(&s.error.manager);
  s.error.manager.error_exit = fail;
  s.error.manager.emit_message = onMessage;
  if (setjmp(s.error.jump))
    return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  // Progressive files keep every coefficient in memory; past this they fail instead of growing.
  s.info.mem->max_memory_to_use = static_cast<long>(kMaxCodecMemory);
  s.progress.progress_monitor = onProgress;
  s.info.progress = &s.progress;
  if (input.file)
    jpeg_stdio_src(&s.info, input.file);
  else
    jpeg_mem_src(&s.info, input.data, static_cast<unsigned long>(input.size));
  jpeg_save_markers(&s.info, kICCMarker, 0xFFFF);
  if (goal == Goal::Header)
    jpeg_save_markers(&s.info, kExifMarker, 0xFFFF);
  if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK ||
      !dataCanHoldFrame(s, scanDataBytes(s, input)))
    return false;
  s.header.width = s.info.image_width;
  s.header.height = s.info.image_height;
  // Lossy data has no honest ratio to its picture's size: a shrinking decode of a flat picture
  // is cheap, and only the pixel count bounds what a full one costs.
  s.header.tooLargeToDecode = !pixelCountAllowed(s.header.width, s.header.height);
  keepMarkers(s);
  if (goal == Goal::Header)
    return true;
  if (s.header.tooLargeToDecode)
    return false;

  const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  s.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  s.info.scale_num = scaleNumerator(s.info.image_width, s.info.image_height, minLongSide);
  s.info.scale_denom = 8;
  if (s.info.scale_num < 8) {
    // Shrinking follows, which hides the difference; the cheaper chroma upsampling is faster.
    s.info.do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(&s.info);
  const uint32_t width = s.info.output_width;
  const uint32_t height = s.info.output_height;
  if (!sink->begin(width, height, RowLayout::RGB))
    return false;
  if (!s.header.iccProfile.empty())
    sink->setICCProfile(s.header.iccProfile);
  const size_t stride = size_t{width} * s.info.output_components;
  const int batch = std::max(1, s.info.rec_outbuf_height);
  s.rows.resize(stride * batch);
  if (cmyk)
    s.converted.resize(size_t{width} * 3);
  JSAMPROW pointers[16];
  const int pointerCount = std::min(batch, 16);
  for (int i = 0; i < pointerCount; ++i)
    pointers[i] = s.rows.data() + stride * i;
  while (s.info.output_scanline < height) {
    const JDIMENSION read = jpeg_read_scanlines(&s.info, pointers, pointerCount);
    if (read == 0)
      return false;
    for (JDIMENSION i = 0; i < read; ++i) {
      if (cmyk) {
        cmykToRGB(pointers[i], s.converted.data(), width, s.info.saw_Adobe_marker);
        sink->pushRow(s.converted.data());
      } else {
        sink->pushRow(pointers[i]);
      }
    }
  }
  return true;
}

int orientationOf(const Session& s) {
  return s.exif.empty() ? 0 : ExifReader::fromTIFFBytes(s.exif.data(), s.exif.size()).orientation;
}

}  // namespace

std::optional<ImageInfo> JPEGDecoder::readInfo() const {
  const FilePtr file(fopen(path().c_str(), "rbe"));
  if (!file)
    return std::nullopt;
  Session s;
  if (!run(s, {.file = file.get()}, Goal::Header, 0, nullptr))
    return std::nullopt;
  s.header.orientation = orientationOf(s);
  return s.header;
}

bool JPEGDecoder::decodeImage(uint32_t minLongSide, RowSink& sink) const {
  const FilePtr file(fopen(path().c_str(), "rbe"));
  if (!file)
    return false;
  Session s;
  return run(s, {.file = file.get()}, Goal::Pixels, minLongSide, &sink);
}

bool JPEGDecoder::decodeThumbnail(uint32_t minLongSide, RowSink& sink) const {
  Bytes thumbnail;
  {
    const FilePtr file(fopen(path().c_str(), "rbe"));
    if (!file)
      return false;
    Session s;
    if (!run(s, {.file = file.get()}, Goal::Header, 0, nullptr) || s.exif.empty())
      return false;
    thumbnail = ExifReader::fromTIFFBytes(s.exif.data(), s.exif.size()).thumbnail;
  }
  return !thumbnail.empty() && decodeData(thumbnail.data(), thumbnail.size(), minLongSide, sink);
}

bool JPEGDecoder::decodeData(const uint8_t* data, size_t size, uint32_t minLongSide,
                             RowSink& sink) {
  if (!data || size == 0)
    return false;
  Session s;
  return run(s, {.data = data, .size = size}, Goal::Pixels, minLongSide, &sink);
}

std::optional<ImageInfo> JPEGDecoder::readDataInfo(const uint8_t* data, size_t size) {
  if (!data || size == 0)
    return std::nullopt;
  Session s;
  if (!run(s, {.data = data, .size = size}, Goal::Header, 0, nullptr))
    return std::nullopt;
  return s.header;
}

}  // namespace platform::codecs
