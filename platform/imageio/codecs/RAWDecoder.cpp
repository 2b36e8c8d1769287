#include "platform/imageio/codecs/RAWDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <libraw/libraw.h>

#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/FileBytes.h"
#include "platform/imageio/codecs/JPEGDecoder.h"
#include "platform/imageio/codecs/ThreadedRowSink.h"

namespace platform::codecs {
namespace {

// Replaces LibRaw's default handler, which prints to stderr.
void ignoreDataError(void*, const char*, const int) {}

struct ProcessedImageDeleter {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// LibRaw's working state is large; it lives on the heap, one per call.
std::unique_ptr<LibRaw> openRaw(const std::string& path, bool storedOrientation = false) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  raw->set_dataerror_handler(ignoreDataError, nullptr);
  // In whole megabytes, of which a limit smaller than one (a fuzzer's) still allows one.
  raw->imgdata.params.max_raw_memory_mb = unsigned(std::max<uint64_t>(kMaxBitmapBytes >> 20, 1));
  if (storedOrientation)
    raw->imgdata.params.user_flip = 0;
  if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS)
    return nullptr;
  return raw;
}

struct FileRange {
  uint64_t offset = 0;
  size_t length = 0;
};

// Where the file says it stores its preview as a plain JPEG.
std::optional<FileRange> jpegPreviewRange(LibRaw& raw) {
  const unsigned length = raw.imgdata.thumbnail.tlength;
  const INT64 offset = raw.get_internal_data_pointer()->internal_data.toffset;
  // At least two bytes are required because `decodeThumbnail` looks at the first two for the JPEG
  // marker.
  if (!raw.is_jpeg_thumb() || length < 2 || offset < 0)
    return std::nullopt;
  return FileRange{uint64_t(offset), size_t{length}};
}

// Whether the sensor data may be developed: a picture within the pixel limit, whose file holds
// enough data for the sensor it claims.
bool developAllowed(const LibRaw& raw, uint64_t fileSize) {
  // The raw size includes the sensor's masked borders and the other is the visible picture, so
  // both are bounded. The 64-bit product is compared with the file size: a 6000 × 4000 sensor
  // claims 24,000,000 pixels, and a file size of 0 refuses it.
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  return pixelCountAllowed(sizes.raw_width, sizes.raw_height) &&
         pixelCountAllowed(sizes.width, sizes.height) &&
         uint64_t{sizes.raw_width} * sizes.raw_height <= fileSize * kMaxRAWPixelsPerByte;
}

// LibRaw's flip code (bit 2: transposed, bit 1: upside down, bit 0: mirrored) as EXIF counts it.
int exifOrientation(int flip) {
  // Indexed by the flip code: 6 (transposed and upside down) gives EXIF 6, and 5 (transposed and
  // mirrored) gives EXIF 8. A code outside the table gives 0, which `applyOrientation` treats as
  // nothing to do.
  static constexpr int kOrientation[] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? kOrientation[flip] : 0;
}

// Compares only the prefix and ignores case, so "Nikon" also matches "NIKON CORPORATION".
bool makeIs(const LibRaw& raw, const char* make) {
  return strncasecmp(raw.imgdata.idata.make, make, strlen(make)) == 0;
}

}  // namespace

std::optional<std::string> RAWDecoder::identify(const std::string& path,
                                                std::string_view canonFormat) {
  const std::unique_ptr<LibRaw> raw = openRaw(path);
  if (!raw)
    return std::nullopt;
  // GoPro's format is itself built on DNG, so it has to be tested before the DNG version. A DNG
  // from any other maker stops at the next test and never reaches the table.
  if (makeIs(*raw, "GoPro"))
    return "com.gopro.gpr";
  if (raw->imgdata.idata.dng_version != 0)
    return "com.adobe.raw-image";
  struct Maker {
    const char* make;
    const char* identifier;
  };
  static constexpr Maker kMakers[] = {
      {"Nikon", "com.nikon.raw-image"},         {"Sony", "com.sony.arw-raw-image"},
      {"Fujifilm", "com.fuji.raw-image"},       {"Olympus", "com.olympus.raw-image"},
      {"OM Digital", "com.olympus.raw-image"},  {"Panasonic", "com.panasonic.rw2-raw-image"},
      {"Leica", "com.leica.rwl-raw-image"},     {"Pentax", "com.pentax.raw-image"},
      {"Ricoh", "com.pentax.raw-image"},        {"Samsung", "com.samsung.raw-image"},
      {"Hasselblad", "com.hasselblad.3fr-raw-image"}, {"Phase One", "com.phaseone.raw-image"},
      {"Sigma", "com.sigma.raw-image"},         {"Minolta", "com.konicaminolta.raw-image"},
      {"Konica", "com.konicaminolta.raw-image"}, {"Kodak", "com.kodak.raw-image"},
      {"Epson", "com.epson.raw-image"},         {"Leaf", "com.leafamerica.raw-image"},
      {"Mamiya", "com.mamiya.raw-image"},
  };
  if (makeIs(*raw, "Canon")) {
    if (canonFormat == "cr3")
      return "com.canon.cr3-raw-image";
    if (canonFormat == "crw")
      return "com.canon.crw-raw-image";
    // Any other `canonFormat`, an empty one included, counts as CR2.
    return "com.canon.cr2-raw-image";
  }
  for (const Maker& maker : kMakers) {
    if (makeIs(*raw, maker.make))
      return maker.identifier;
  }
  // LibRaw could open the file, so it is a RAW picture even though its maker is not listed.
  return "public.camera-raw-image";
}

std::optional<ImageInfo> RAWDecoder::readInfo() const {
  const std::unique_ptr<LibRaw> raw = openRaw(path());
  if (!raw)
    return std::nullopt;
  ImageInfo info;
  // Opening has parsed the metadata, so no sensor data is unpacked here. The size is the stored
  // one, before the orientation is applied.
  info.width = raw->imgdata.sizes.width;
  info.height = raw->imgdata.sizes.height;
  info.orientation = exifOrientation(raw->imgdata.sizes.flip);
  info.tooLargeToDecode = !developAllowed(*raw, fileSize(path()));
  return info;
}

bool RAWDecoder::decodeThumbnail(uint32_t minLongSide, RowSink& sink) const {
  const std::unique_ptr<LibRaw> raw = openRaw(path());
  if (!raw)
    return false;
  if (const std::optional<FileRange> range = jpegPreviewRange(*raw)) {
    if (range->length > kMaxEmbeddedBytes)
      return false;
    // Only the preview's bytes are read, into memory of our own: a file cut short since LibRaw
    // read its header fails here, and one cut short while it decodes no longer matters.
    const std::optional<FileBuffer> preview = readFileRange(path(), range->offset, range->length);
    if (!preview)
      return false;
    // Anything but a JPEG's start marker there is left to LibRaw's own reading.
    if (preview->data[0] == 0xFF && preview->data[1] == 0xD8) {
      if (kMaxDecodeThreads < 2)
        return JPEGDecoder::decodeData(preview->data.get(), preview->size, minLongSide, sink);
      // A full-size preview is tens of megapixels: the sink shrinks them on a second core while
      // this one decodes.
      ThreadedRowSink threaded(sink);
      const bool decoded =
          JPEGDecoder::decodeData(preview->data.get(), preview->size, minLongSide, threaded);
      threaded.finish();
      return decoded;
    }
  }
  if (raw->unpack_thumb() != LIBRAW_SUCCESS)
    return false;
  const libraw_thumbnail_t& thumbnail = raw->imgdata.thumbnail;
  if (!thumbnail.thumb || thumbnail.tlength == 0)
    return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(thumbnail.thumb);
  if (thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG)
    return JPEGDecoder::decodeData(bytes, thumbnail.tlength, minLongSide, sink);
  if (thumbnail.tformat != LIBRAW_THUMBNAIL_BITMAP)
    return false;
  const uint32_t width = thumbnail.twidth;
  const uint32_t height = thumbnail.theight;
  if (!pixelCountAllowed(width, height) || uint64_t{width} * height * 3 > thumbnail.tlength)
    return false;
  if (!sink.begin(width, height, RowLayout::RGB))
    return false;
  for (uint32_t y = 0; y < height; ++y)
    sink.pushRow(bytes + size_t{y} * width * 3);
  return true;
}

bool RAWDecoder::decodeImage(uint32_t minLongSide, RowSink& sink) const {
  const std::unique_ptr<LibRaw> raw = openRaw(path(), true);
  if (!raw || !developAllowed(*raw, fileSize(path())))
    return false;
  libraw_output_params_t& params = raw->imgdata.params;
  params.output_bps = 8;
  params.use_camera_wb = 1;
  const uint32_t longSide = std::max(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
  // Half size makes one pixel from each 2 × 2 sensor block, which is much faster than
  // interpolating. With a long side of 6000, a request for 2000 takes it because 3000 covers it,
  // while 3500 or 0 (full size) does not.
  params.half_size = minLongSide > 0 && longSide / 2 >= minLongSide;
  if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
    return false;
  int error = 0;
  // The image is a separate allocation that the caller owns, and LibRaw's own function has to free
  // it.
  const std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter> image(
      raw->dcraw_make_mem_image(&error));
  // The loop below assumes three 8-bit samples a pixel, so any other layout, such as a
  // single-channel picture, fails here.
  if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8)
    return false;
  if (uint64_t{image->width} * image->height * 3 > image->data_size)
    return false;
  if (!sink.begin(image->width, image->height, RowLayout::RGB))
    return false;
  for (uint32_t y = 0; y < image->height; ++y)
    sink.pushRow(image->data + size_t{y} * image->width * 3);
  return true;
}

}  // namespace platform::codecs
