/*
 * Turns the first image of a TIFF into rows of 8-bit RGB or premultiplied RGBA, and reports its
 * size, orientation and colour profile without decoding pixels. readInfo weighs the size the
 * header claims against the strip or tile data the file really holds. decodeImage runs readInfo
 * first, then opens the file again and decodes it band by band into one reused raster. No handle
 * outlives the call that opened it.
 */
#include "platform/imageio/codecs/TIFFDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <memory>

#include <tiffio.h>

#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/ExifReader.h"
#include "platform/imageio/codecs/FileBytes.h"
#include "platform/imageio/codecs/JPEGDecoder.h"

namespace platform::codecs {
namespace {

struct TIFFCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TIFFPtr = std::unique_ptr<TIFF, TIFFCloser>;

int quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // handled: a damaged file is an answer, not console noise
}

// The memory cap bounds each single allocation libtiff makes, not their sum. libtiff copies what
// it needs from the options, so they can be freed right after the open, whether or not it
// succeeded.
TIFFPtr open(const std::string& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options)
    return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxCodecMemory));
  // "m": read, never map, so a file that shrinks underneath cannot fault.
  TIFFPtr tiff(TIFFOpenExt(path.c_str(), "rm", options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

// begun is set only once TIFFRGBAImageBegin has succeeded, so the destructor never ends a reader
// that was not set up. Declare it after the TIFFPtr: locals are destroyed in reverse order, so the
// reader ends before its file closes.
struct RGBAImage {
  TIFFRGBAImage image{};
  bool begun = false;
  ~RGBAImage() {
    if (begun)
      TIFFRGBAImageEnd(&image);
  }
};

// The bytes of the first image's strips or tiles that the file really holds.
uint64_t presentDataBytes(TIFF* tiff, uint64_t size) {
  const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tiff, i);
    // In a file of 1000 bytes, a strip at 900 that claims 300 adds 100, and one at 1000 or beyond
    // adds nothing. The test also keeps size - offset from wrapping.
    if (offset < size)
      total += std::min(TIFFGetStrileByteCount(tiff, i), size - offset);
  }
  return total;
}

// Uncompressed data holds at least one sample of every pixel; compressed data holds something.
bool dataCanHold(TIFF* tiff, uint32_t width, uint32_t height, uint64_t dataBytes) {
  uint16_t compression = COMPRESSION_NONE;
  uint16_t bitsPerSample = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  if (compression != COMPRESSION_NONE)
    return dataBytes > 0;
  // Samples per pixel are left out, so this is a lower bound: 100 by 50 at 8 bits needs 5000
  // bytes, though interleaved RGB would fill 15000.
  return dataBytes >= uint64_t{width} * height * bitsPerSample / 8;
}

}  // namespace

std::optional<ImageInfo> TIFFDecoder::readInfo() const {
  const TIFFPtr tiff = open(path());
  if (!tiff)
    return std::nullopt;
  RGBAImage rgba;
  char message[1024];
  if (!TIFFRGBAImageBegin(&rgba.image, tiff.get(), 1, message))
    return std::nullopt;
  rgba.begun = true;
  const uint32_t width = rgba.image.width;
  const uint32_t height = rgba.image.height;
  const uint64_t dataBytes = presentDataBytes(tiff.get(), fileSize(path()));
  if (!dataCanHold(tiff.get(), width, height, dataBytes))
    return std::nullopt;
  ImageInfo info;
  info.width = width;
  info.height = height;
  info.tooLargeToDecode = !decodeAllowed(width, height, dataBytes);
  info.hasAlpha = rgba.image.alpha != 0;
  uint16_t orientation = 0;
  // An absent or out-of-range tag leaves the default orientation of ImageInfo in place.
  if (TIFFGetField(tiff.get(), TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 &&
      orientation <= 8)
    info.orientation = orientation;
  uint32_t profileLength = 0;
  uint8_t* profile = nullptr;
  // The profile bytes belong to libtiff, so they are copied while the file is open. An oversized
  // profile is left out without failing the image.
  if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile &&
      profileLength <= kMaxEmbeddedBytes)
    info.iccProfile.assign(profile, profile + profileLength);
  return info;
}

size_t TIFFDecoder::imageCount() const {
  const TIFFPtr tiff = open(path());
  return tiff ? TIFFNumberOfDirectories(tiff.get()) : 0;
}

bool TIFFDecoder::decodeImage(uint32_t, RowSink& sink) const {
  const std::optional<ImageInfo> info = readInfo();
  const TIFFPtr tiff = open(path());
  if (!info || info->tooLargeToDecode || !tiff)
    return false;
  RGBAImage rgba;
  char message[1024];
  // The 1 makes libtiff stop at the first read error, so a damaged strip fails the decode instead
  // of leaving gaps in the raster.
  if (!TIFFRGBAImageBegin(&rgba.image, tiff.get(), 1, message))
    return false;
  rgba.begun = true;
  // Rows as stored: turning them upright is the caller's business, as for every format.
  rgba.image.req_orientation = rgba.image.orientation;
  const uint32_t width = rgba.image.width;
  const uint32_t height = rgba.image.height;
  // The file was opened twice and may have changed in between; the limits readInfo checked hold
  // only for the size it saw.
  if (width != info->width || height != info->height)
    return false;

  // A band is whole strips or tiles: the reader decodes every strip a band touches in full.
  uint32_t band = 0;
  if (TIFFIsTiled(tiff.get()))
    TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &band);
  else
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &band);
  // A missing rows-per-strip tag defaults to the largest 32-bit number and clamps to the whole
  // height. Zero becomes 1, which the division below relies on.
  band = std::clamp<uint32_t>(band, 1, height);
  // Short strips are grouped into the largest multiple that fits in 64 rows: strips of 10 rows
  // give bands of 60.
  if (band < 64)
    band = std::min(height, (64 / band) * band);
  if (uint64_t{band} * width * 4 > kMaxBitmapBytes)
    return false;

  if (!sink.begin(width, height, info->hasAlpha ? RowLayout::RGBAPremultiplied : RowLayout::RGB))
    return false;
  if (!info->iccProfile.empty())
    sink.setICCProfile(info->iccProfile);
  // Left uninitialised: the reader fills it as strips decode, so a file that claims more than it
  // holds fails before the untouched rest costs anything.
  const std::unique_ptr<uint32_t[]> raster(new uint32_t[size_t{band} * width]);
  const int channels = info->hasAlpha ? 4 : 3;
  Bytes row(size_t{width} * channels);
  for (uint32_t top = 0; top < height; top += band) {
    const uint32_t rows = std::min(band, height - top);
    // With 150 rows and bands of 64, top is 0, 64 and 128, and the last band has 22 rows. A
    // failure here can follow rows already pushed, so the sink may hold part of a picture when
    // this returns false.
    rgba.image.row_offset = static_cast<int>(top);
    if (!TIFFRGBAImageGet(&rgba.image, raster.get(), width, rows))
      return false;
    for (uint32_t y = 0; y < rows; ++y) {
      const uint32_t* pixel = raster.get() + size_t{y} * width;
      uint8_t* out = row.data();
      for (uint32_t x = 0; x < width; ++x, out += channels) {
        out[0] = static_cast<uint8_t>(TIFFGetR(pixel[x]));
        out[1] = static_cast<uint8_t>(TIFFGetG(pixel[x]));
        out[2] = static_cast<uint8_t>(TIFFGetB(pixel[x]));
        if (channels == 4)
          out[3] = static_cast<uint8_t>(TIFFGetA(pixel[x]));
      }
      sink.pushRow(row.data());
    }
  }
  return true;
}

bool TIFFDecoder::decodeThumbnail(uint32_t minLongSide, RowSink& sink) const {
  const Bytes thumbnail = ExifReader::fromFile(path()).thumbnail;
  return !thumbnail.empty() &&
         JPEGDecoder::decodeData(thumbnail.data(), thumbnail.size(), minLongSide, sink);
}

}  // namespace platform::codecs
