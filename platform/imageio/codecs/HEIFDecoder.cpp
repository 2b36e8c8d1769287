#include "platform/imageio/codecs/HEIFDecoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/ExifReader.h"
#include "platform/imageio/codecs/FileBytes.h"
#include "platform/imageio/codecs/HEIFCodedSize.h"
#include "platform/imageio/codecs/HEIFLibrary.h"
#include "platform/imageio/codecs/HEVCDecoderPlugin.h"

namespace platform::codecs {
namespace {

// Called only once HEIFLibrary::get() has answered the libraries.
const HEIFLibrary& heif() {
  return HEIFLibrary::loaded();
}

struct ContextDeleter {
  void operator()(heif_context* context) const { heif().heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif().heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif().heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const {
    heif().heif_decoding_options_free(options);
  }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using ImagePtr = std::unique_ptr<heif_image, ImageDeleter>;

// The context reads the file's bytes where they lie in `bytes`, which therefore outlives it.
struct Opened {
  FileBuffer bytes;
  ContextPtr context;
  HandlePtr primary;
};

std::optional<Opened> open(const std::string& path) {
  if (!HEIFLibrary::get())
    return std::nullopt;
  registerHEVCDecoderPlugin();
  // The whole file, read once into memory of our own and parsed there without a copy: a file
  // cut short by another process is then a parse or decode error, never a fault on a mapping.
  std::optional<FileBuffer> bytes = readWholeFile(path, kMaxInMemoryFileBytes);
  if (!bytes)
    return std::nullopt;
  Opened opened{std::move(*bytes), ContextPtr(heif().heif_context_alloc()), nullptr};
  if (!opened.context)
    return std::nullopt;
  // Grid images decode their tiles on this many threads.
  heif().heif_context_set_max_decoding_threads(opened.context.get(),
                                               int(std::min(2u, kMaxDecodeThreads)));
  if (heif()
          .heif_context_read_from_memory_without_copy(opened.context.get(), opened.bytes.data.get(),
                                                      opened.bytes.size, nullptr)
          .code != heif_error_Ok)
    return std::nullopt;
  heif_image_handle* primary = nullptr;
  if (heif().heif_context_get_primary_image_handle(opened.context.get(), &primary).code !=
      heif_error_Ok)
    return std::nullopt;
  opened.primary.reset(primary);
  return opened;
}

// A coded picture is whole coding blocks of up to 64 × 64, cropped to the size the file states:
// a stream larger than that by more than one block is not the picture the file says it holds.
constexpr uint32_t kCodingBlockSlack = 64;

uint64_t withSlack(uint32_t width, uint32_t height) {
  return (uint64_t{width} + kCodingBlockSlack) * (uint64_t{height} + kCodingBlockSlack);
}

// The primary image as decoding it would find it.
struct Judged {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t decodedPixels = 0;  // what the decoder works through
  bool allowed = false;
};

// Where the file's stated size and its stream disagree, the larger is the truth: that is what the
// decoder allocates and what it hands back.
Judged judge(const Opened& opened) {
  Judged judged;
  judged.width = uint32_t(std::max(0, heif().heif_image_handle_get_width(opened.primary.get())));
  judged.height = uint32_t(std::max(0, heif().heif_image_handle_get_height(opened.primary.get())));
  judged.decodedPixels = uint64_t{judged.width} * judged.height;
  if (const std::optional<HEIFCodedSize> coded =
          HEIFCodedSize::ofPrimaryImage(opened.bytes.data.get(), opened.bytes.size)) {
    if (coded->width > judged.width + kCodingBlockSlack ||
        coded->height > judged.height + kCodingBlockSlack) {
      judged.width = std::max(judged.width, coded->width);
      judged.height = std::max(judged.height, coded->height);
    }
    judged.decodedPixels = std::max(judged.decodedPixels, coded->decodedPixels);
  }
  // libheif does not tell an item's coded size, so the file's size stands in for it.
  judged.allowed = decodeAllowed(judged.width, judged.height, opened.bytes.size) &&
                   decodedPixelsAllowed(judged.decodedPixels, opened.bytes.size);
  return judged;
}

// Holds the HEVC plugin on this thread to `pixels` for as long as it lives.
class MaxPixelsScope {
 public:
  explicit MaxPixelsScope(uint64_t pixels) { setMaxPixelsOnThisThread(pixels); }
  MaxPixelsScope(const MaxPixelsScope&) = delete;
  MaxPixelsScope& operator=(const MaxPixelsScope&) = delete;
  ~MaxPixelsScope() { setMaxPixelsOnThisThread(std::nullopt); }
};

Bytes iccProfile(const heif_image_handle* handle) {
  Bytes profile;
  const heif_color_profile_type type = heif().heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
    return profile;
  const size_t size = heif().heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0 || size > kMaxEmbeddedBytes)
    return profile;
  profile.resize(size);
  if (heif().heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
    profile.clear();
  return profile;
}

// The matrix the file states for its YCbCr samples, else the one a file without it means.
YCbCrMatrix matrixOf(const heif_image_handle* handle) {
  YCbCrMatrix matrix;
  heif_color_profile_nclx* nclx = nullptr;
  if (heif().heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
    return matrix;
  switch (nclx->matrix_coefficients) {
    case heif_matrix_coefficients_ITU_R_BT_709_5:
      matrix.kr = 0.2126;
      matrix.kb = 0.0722;
      break;
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
    case heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance:
      matrix.kr = 0.2627;
      matrix.kb = 0.0593;
      break;
    default:
      break;
  }
  matrix.fullRange = nclx->full_range_flag != 0;
  heif().heif_nclx_color_profile_free(nclx);
  return matrix;
}

// Has the HEVC plugin hand this thread's pictures over as planar RGB for as long as it lives.
class RGBOutputScope {
 public:
  explicit RGBOutputScope(const heif_image_handle* handle) {
    setRGBOutputOnThisThread(matrixOf(handle));
  }
  RGBOutputScope(const RGBOutputScope&) = delete;
  RGBOutputScope& operator=(const RGBOutputScope&) = delete;
  ~RGBOutputScope() { setRGBOutputOnThisThread(std::nullopt); }
};

// Decodes to interleaved RGB or RGBA, the way for pictures with alpha or more than 8 bits.
bool decodeInterleaved(const heif_image_handle* handle, RowSink& sink) {
  const bool alpha = heif().heif_image_handle_has_alpha_channel(handle);
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif().heif_decoding_options_alloc());
  if (!options)
    return false;
  options->convert_hdr_to_8bit = 1;
  heif_image* decoded = nullptr;
  {
    const RGBOutputScope rgbOutput(handle);
    if (heif()
            .heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                               options.get())
            .code != heif_error_Ok)
      return false;
  }
  const ImagePtr image(decoded);
  const int outWidth = heif().heif_image_get_width(image.get(), heif_channel_interleaved);
  const int outHeight = heif().heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* pixels =
      heif().heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pixels || outWidth <= 0 || outHeight <= 0 || stride < outWidth * (alpha ? 4 : 3))
    return false;
  if (!sink.begin(uint32_t(outWidth), uint32_t(outHeight),
                  alpha ? (heif().heif_image_handle_is_premultiplied_alpha(handle)
                               ? RowLayout::RGBAPremultiplied
                               : RowLayout::RGBA)
                        : RowLayout::RGB))
    return false;
  const Bytes profile = iccProfile(handle);
  if (!profile.empty())
    sink.setICCProfile(profile);
  for (int y = 0; y < outHeight; ++y)
    sink.pushRow(pixels + size_t(y) * size_t(stride));
  return true;
}

// Decodes an opaque 8-bit picture to planar RGB, which the HEVC plugin makes on every core and
// libheif passes on unconverted, and interleaves it: at full size, or at half size, each pixel
// the mean of 2 × 2, when half still covers `minLongSide`.
bool decodePlanar(const heif_image_handle* handle, uint32_t minLongSide, RowSink& sink) {
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif().heif_decoding_options_alloc());
  if (!options)
    return false;
  heif_image* decoded = nullptr;
  {
    const RGBOutputScope rgbOutput(handle);
    if (heif()
            .heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_444,
                               options.get())
            .code != heif_error_Ok)
      return false;
  }
  const ImagePtr image(decoded);
  const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B};
  const int width = heif().heif_image_get_width(image.get(), heif_channel_R);
  const int height = heif().heif_image_get_height(image.get(), heif_channel_R);
  const uint8_t* planes[3];
  int strides[3];
  for (int c = 0; c < 3; ++c) {
    if (heif().heif_image_get_width(image.get(), channels[c]) != width ||
        heif().heif_image_get_height(image.get(), channels[c]) != height ||
        heif().heif_image_get_bits_per_pixel_range(image.get(), channels[c]) != 8 ||
        !(planes[c] = heif().heif_image_get_plane_readonly(image.get(), channels[c], &strides[c])))
      return false;
  }
  if (width <= 0 || height <= 0)
    return false;
  const bool half = minLongSide > 0 && uint32_t(std::max(width, height) / 2) >= minLongSide;
  const int outWidth = half ? width / 2 : width;
  const int outHeight = half ? height / 2 : height;
  if (!sink.begin(uint32_t(outWidth), uint32_t(outHeight), RowLayout::RGB))
    return false;
  const Bytes profile = iccProfile(handle);
  if (!profile.empty())
    sink.setICCProfile(profile);
  Bytes row(size_t(outWidth) * 3);
  for (int y = 0; y < outHeight; ++y) {
    for (int c = 0; c < 3; ++c) {
      uint8_t* out = row.data() + c;
      if (half) {
        const uint8_t* top = planes[c] + size_t(2 * y) * size_t(strides[c]);
        const uint8_t* bottom = top + strides[c];
        for (int x = 0; x < outWidth; ++x, out += 3)
          *out =
              uint8_t((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
      } else {
        const uint8_t* in = planes[c] + size_t(y) * size_t(strides[c]);
        for (int x = 0; x < outWidth; ++x, out += 3)
          *out = in[x];
      }
    }
    sink.pushRow(row.data());
  }
  return true;
}

// Prefers the smallest side that covers `wanted`, else the largest; with nothing wanted, the
// largest.
bool isBetterThumbnail(int side, int bestSide, int wanted) {
  const bool covers = wanted > 0 && side >= wanted;
  const bool bestCovers = wanted > 0 && bestSide >= wanted;
  if (covers != bestCovers)
    return covers;
  return covers ? side < bestSide : side > bestSide;
}

}  // namespace

std::optional<DecoderUnavailability> HEIFDecoder::unavailability() const {
  return HEIFLibrary::unavailability();
}

std::optional<ImageInfo> HEIFDecoder::readInfo() const {
  const std::optional<Opened> opened = open(path());
  if (!opened)
    return std::nullopt;
  const Judged judged = judge(*opened);
  ImageInfo info;
  info.width = judged.width;
  info.height = judged.height;
  info.hasAlpha = heif().heif_image_handle_has_alpha_channel(opened->primary.get());
  info.iccProfile = iccProfile(opened->primary.get());
  info.tooLargeToDecode = !judged.allowed;
  info.decodedPixels = judged.decodedPixels;
  return info;
}

size_t HEIFDecoder::imageCount() const {
  const std::optional<Opened> opened = open(path());
  return opened ? size_t(heif().heif_context_get_number_of_top_level_images(opened->context.get()))
                : 0;
}

ExifMetadata HEIFDecoder::readMetadata() const {
  const std::optional<Opened> opened = open(path());
  if (!opened)
    return {};
  heif_item_id id = 0;
  if (heif().heif_image_handle_get_list_of_metadata_block_IDs(opened->primary.get(), "Exif", &id,
                                                              1) != 1)
    return {};
  const size_t size = heif().heif_image_handle_get_metadata_size(opened->primary.get(), id);
  if (size < 4 || size > kMaxEmbeddedBytes)
    return {};
  Bytes block(size);
  if (heif().heif_image_handle_get_metadata(opened->primary.get(), id, block.data()).code !=
      heif_error_Ok)
    return {};
  // The block starts with the big-endian offset from its fifth byte to the TIFF header.
  const uint32_t offset = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 |
                          uint32_t(block[2]) << 8 | uint32_t(block[3]);
  if (offset > size - 4)
    return {};
  ExifMetadata metadata = ExifReader::fromTIFFBytes(block.data() + 4 + offset, size - 4 - offset);
  // How a HEIF picture stands is the file's rotation and mirror boxes, never its EXIF.
  metadata.orientation = 0;
  return metadata;
}

bool HEIFDecoder::decodeImage(uint32_t minLongSide, RowSink& sink) const {
  const std::optional<Opened> opened = open(path());
  if (!opened)
    return false;
  const heif_image_handle* primary = opened->primary.get();
  const Judged judged = judge(*opened);
  if (!judged.allowed)
    return false;
  const MaxPixelsScope maxPixels(
      std::max(judged.decodedPixels, withSlack(judged.width, judged.height)));
  if (!heif().heif_image_handle_has_alpha_channel(primary) &&
      heif().heif_image_handle_get_luma_bits_per_pixel(primary) == 8 &&
      heif().heif_image_handle_get_chroma_bits_per_pixel(primary) == 8)
    return decodePlanar(primary, minLongSide, sink);
  return decodeInterleaved(primary, sink);
}

bool HEIFDecoder::decodeThumbnail(uint32_t minLongSide, RowSink& sink) const {
  const std::optional<Opened> opened = open(path());
  if (!opened)
    return false;
  const int count = heif().heif_image_handle_get_number_of_thumbnails(opened->primary.get());
  if (count <= 0)
    return false;
  std::vector<heif_item_id> ids(size_t(std::min(count, 16)));
  const int listed = heif().heif_image_handle_get_list_of_thumbnail_IDs(
      opened->primary.get(), ids.data(), int(ids.size()));
  // The smallest thumbnail that covers the size asked for, else the largest there is.
  HandlePtr best;
  int bestSide = 0;
  for (int i = 0; i < listed; ++i) {
    heif_image_handle* thumbnail = nullptr;
    if (heif()
            .heif_image_handle_get_thumbnail(opened->primary.get(), ids[size_t(i)], &thumbnail)
            .code != heif_error_Ok)
      continue;
    HandlePtr candidate(thumbnail);
    const int side = std::max(heif().heif_image_handle_get_width(thumbnail),
                              heif().heif_image_handle_get_height(thumbnail));
    if (!best || isBetterThumbnail(side, bestSide, int(minLongSide))) {
      best = std::move(candidate);
      bestSide = side;
    }
  }
  if (!best)
    return false;
  const uint32_t width = uint32_t(std::max(0, heif().heif_image_handle_get_width(best.get())));
  const uint32_t height = uint32_t(std::max(0, heif().heif_image_handle_get_height(best.get())));
  if (!decodeAllowed(width, height, opened->bytes.size))
    return false;
  const MaxPixelsScope maxPixels(withSlack(width, height));
  return decodeInterleaved(best.get(), sink);
}

}  // namespace platform::codecs
