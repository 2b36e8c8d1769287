#include "platform/imageio/codecs/PNGDecoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/ExifReader.h"

namespace platform::codecs {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

enum class Goal { Header, Pixels };

// Everything one decode touches, outside the frame that calls setjmp.
struct Session {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ImageInfo header;
  Bytes pixels;
  std::vector<png_bytep> rowPointers;

  ~Session() {
    if (png)
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

[[noreturn]] void onError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// What the chunks up to the end of the image data say of themselves. Read beside libpng's
// stream, which it leaves where it was.
struct ChunkScan {
  // The bytes of the IDAT chunks present in the file: the compressed pixels, apart from whatever
  // else the file carries.
  uint64_t imageDataBytes = 0;
  // Whether every other chunk fits in the file. libpng takes a chunk's claimed length in memory
  // before reading it, up to 2 GB, and warns only; one longer than the file could only fail.
  bool chunksFit = true;
};

ChunkScan scanChunks(FILE* file) {
  ChunkScan scan;
  const int fd = fileno(file);
  struct stat status {};
  if (fstat(fd, &status) != 0)
    return scan;
  const uint64_t size = uint64_t(status.st_size);
  bool inImageData = false;
  uint8_t header[8];
  for (uint64_t offset = 8; offset + sizeof header <= size;) {
    ssize_t n;
    do {
      n = ::pread(fd, header, sizeof header, off_t(offset));
    } while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof header))
      break;
    const uint64_t length = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 |
                            uint64_t(header[2]) << 8 | uint64_t(header[3]);
    const uint64_t start = offset + sizeof header;
    const bool isImageData = std::memcmp(header + 4, "IDAT", 4) == 0;
    // The image data is one run of chunks; nothing after it adds pixels.
    if (inImageData && !isImageData)
      break;
    inImageData = isImageData;
    // Image data is read piece by piece: a picture cut short there still shows what it holds.
    if (isImageData)
      scan.imageDataBytes += std::min(length, size - start);
    else if (length > size - start)
      scan.chunksFit = false;
    offset = start + length + 4;
  }
  return scan;
}

bool run(Session& s, FILE* file, Goal goal, RowSink* sink) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!s.png)
    return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info)
    return false;
  if (setjmp(png_jmpbuf(s.png)))
    return false;
  // Compressed text and profile chunks must not inflate without bound.
  png_set_chunk_malloc_max(s.png, kMaxEmbeddedBytes);
  png_set_chunk_cache_max(s.png, 1000);
  const ChunkScan scan = scanChunks(file);
  if (!scan.chunksFit)
    return false;
  png_init_io(s.png, file);
  png_read_info(s.png, s.info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  const uint64_t dataBytes = scan.imageDataBytes;
  // Less image data than could ever inflate to the rows the header claims: a lying header.
  if (dataBytes < uint64_t{png_get_rowbytes(s.png, s.info)} * height / kMaxDeflateRatio)
    return false;
  s.header.width = width;
  s.header.height = height;
  s.header.tooLargeToDecode = !decodeAllowed(width, height, dataBytes);
  s.header.hasAlpha =
      (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(s.png, s.info, &name, &compression, &profile, &profileLength) && profile)
    s.header.iccProfile.assign(profile, profile + profileLength);
  png_uint_32 exifLength = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(s.png, s.info, &exifLength, &exif) && exif)
    s.header.orientation = ExifReader::fromTIFFBytes(exif, exifLength).orientation;
  if (goal == Goal::Header)
    return true;

  if (s.header.tooLargeToDecode)
    return false;
  // Chunk CRCs still guard the structure; zlib's checksum over the pixel data only costs time.
  png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_expand(s.png);
  png_set_strip_16(s.png);
  png_set_gray_to_rgb(s.png);
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  const int channels = s.header.hasAlpha ? 4 : 3;
  const size_t stride = size_t{width} * channels;
  if (png_get_rowbytes(s.png, s.info) != stride || png_get_channels(s.png, s.info) != channels)
    return false;
  if (!sink->begin(width, height, s.header.hasAlpha ? RowLayout::RGBA : RowLayout::RGB))
    return false;
  if (!s.header.iccProfile.empty())
    sink->setICCProfile(s.header.iccProfile);
  if (passes == 1) {
    s.pixels.resize(stride);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(s.png, s.pixels.data(), nullptr);
      sink->pushRow(s.pixels.data());
    }
    return true;
  }
  // Interlaced rows are complete only after the last pass.
  if (uint64_t{stride} * height > kMaxBitmapBytes)
    return false;
  s.pixels.resize(stride * height);
  s.rowPointers.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    s.rowPointers[y] = s.pixels.data() + stride * y;
  png_read_image(s.png, s.rowPointers.data());
  for (png_uint_32 y = 0; y < height; ++y)
    sink->pushRow(s.rowPointers[y]);
  return true;
}

}  // namespace

std::optional<ImageInfo> PNGDecoder::readInfo() const {
  const FilePtr file(fopen(path().c_str(), "rbe"));
  if (!file)
    return std::nullopt;
  Session s;
  if (!run(s, file.get(), Goal::Header, nullptr))
    return std::nullopt;
  return s.header;
}

bool PNGDecoder::decodeImage(uint32_t, RowSink& sink) const {
  const FilePtr file(fopen(path().c_str(), "rbe"));
  if (!file)
    return false;
  Session s;
  return run(s, file.get(), Goal::Pixels, &sink);
}

}  // namespace platform::codecs
