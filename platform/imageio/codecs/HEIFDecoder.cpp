#include "platform/imageio/codecs/HEIFDecoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <libheif/heif.h>

#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/ExifReader.h"
#include "platform/imageio/codecs/FileBytes.h"
#include "platform/imageio/codecs/HEVCDecoderPlugin.h"

namespace platform::codecs {
namespace {

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using ImagePtr = std::unique_ptr<heif_image, ImageDeleter>;

struct Opened {
  ContextPtr context;
  HandlePtr primary;
};

std::optional<Opened> open(const std::string& path) {
  registerHEVCDecoderPlugin();
  Opened opened{ContextPtr(heif_context_alloc()), nullptr};
  if (!opened.context)
    return std::nullopt;
  // Grid images decode their tiles on this many threads.
  heif_context_set_max_decoding_threads(opened.context.get(), 2);
  if (heif_context_read_from_file(opened.context.get(), path.c_str(), nullptr).code !=
      heif_error_Ok)
    return std::nullopt;
  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(opened.context.get(), &primary).code !=
      heif_error_Ok)
    return std::nullopt;
  opened.primary.reset(primary);
  return opened;
}

Bytes iccProfile(const heif_image_handle* handle) {
  Bytes profile;
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
    return profile;
  const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0 || size > kMaxEmbeddedBytes)
    return profile;
  profile.resize(size);
  if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
    profile.clear();
  return profile;
}

bool decode(const heif_image_handle* handle, RowSink& sink) {
  const int width = heif_image_handle_get_width(handle);
  const int height = heif_image_handle_get_height(handle);
  if (!pixelCountAllowed(width, height))
    return false;
  const bool alpha = heif_image_handle_has_alpha_channel(handle);
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif_decoding_options_alloc());
  if (!options)
    return false;
  options->convert_hdr_to_8bit = 1;
  heif_image* decoded = nullptr;
  if (heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                        options.get())
          .code != heif_error_Ok)
    return false;
  const ImagePtr image(decoded);
  const int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pixels || outWidth <= 0 || outHeight <= 0 ||
      stride < outWidth * (alpha ? 4 : 3))
    return false;
  if (!sink.begin(uint32_t(outWidth), uint32_t(outHeight),
                  alpha ? (heif_image_handle_is_premultiplied_alpha(handle)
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

// YCbCr to RGB by the matrix the bitstream names, in 16-bit fixed point.
struct YCbCrTables {
  int32_t luma[256];
  int32_t crToR[256], cbToG[256], crToG[256], cbToB[256];

  YCbCrTables(heif_matrix_coefficients matrix, bool fullRange) {
    double kr = 0.299, kb = 0.114;  // BT.601, the default of HEIF files
    if (matrix == heif_matrix_coefficients_ITU_R_BT_709_5) {
      kr = 0.2126;
      kb = 0.0722;
    } else if (matrix == heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance ||
               matrix == heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance) {
      kr = 0.2627;
      kb = 0.0593;
    }
    const double kg = 1 - kr - kb;
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    for (int v = 0; v < 256; ++v) {
      const double y = (v - (fullRange ? 0 : 16)) * lumaScale;
      const double c = (v - 128) * chromaScale;
      luma[v] = int32_t(std::lround(y * 65536));
      crToR[v] = int32_t(std::lround(2 * (1 - kr) * c * 65536));
      cbToB[v] = int32_t(std::lround(2 * (1 - kb) * c * 65536));
      cbToG[v] = int32_t(std::lround(2 * kb * (1 - kb) / kg * c * 65536));
      crToG[v] = int32_t(std::lround(2 * kr * (1 - kr) / kg * c * 65536));
    }
  }
};

inline uint8_t clampPixel(int32_t fixed) {
  return uint8_t(std::clamp((fixed + 32768) >> 16, 0, 255));
}

// Decodes to the coded 4:2:0 planes and makes RGB at half size, one pixel per chroma sample
// and 2 × 2 luma samples: half the work of converting every pixel, and no upsampled chroma.
bool decodeHalfSize(const heif_image_handle* handle, RowSink& sink) {
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif_decoding_options_alloc());
  if (!options)
    return false;
  heif_image* decoded = nullptr;
  if (heif_decode_image(handle, &decoded, heif_colorspace_YCbCr, heif_chroma_420, options.get())
          .code != heif_error_Ok)
    return false;
  const ImagePtr image(decoded);
  const int width = heif_image_get_width(image.get(), heif_channel_Y);
  const int height = heif_image_get_height(image.get(), heif_channel_Y);
  const int outWidth = width / 2;
  const int outHeight = height / 2;
  if (outWidth <= 0 || outHeight <= 0 ||
      heif_image_get_width(image.get(), heif_channel_Cb) < outWidth ||
      heif_image_get_height(image.get(), heif_channel_Cb) < outHeight ||
      heif_image_get_width(image.get(), heif_channel_Cr) < outWidth ||
      heif_image_get_height(image.get(), heif_channel_Cr) < outHeight)
    return false;
  for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
    if (heif_image_get_bits_per_pixel_range(image.get(), channel) != 8)
      return false;
  }
  int yStride = 0, cbStride = 0, crStride = 0;
  const uint8_t* yPlane = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &yStride);
  const uint8_t* cbPlane = heif_image_get_plane_readonly(image.get(), heif_channel_Cb, &cbStride);
  const uint8_t* crPlane = heif_image_get_plane_readonly(image.get(), heif_channel_Cr, &crStride);
  if (!yPlane || !cbPlane || !crPlane)
    return false;

  heif_color_profile_nclx* nclx = nullptr;
  heif_matrix_coefficients matrix = heif_matrix_coefficients_ITU_R_BT_601_6;
  bool fullRange = true;
  if (heif_image_get_nclx_color_profile(image.get(), &nclx).code == heif_error_Ok && nclx) {
    matrix = nclx->matrix_coefficients;
    fullRange = nclx->full_range_flag;
    heif_nclx_color_profile_free(nclx);
  }
  const YCbCrTables tables(matrix, fullRange);

  if (!sink.begin(uint32_t(outWidth), uint32_t(outHeight), RowLayout::RGB))
    return false;
  const Bytes profile = iccProfile(handle);
  if (!profile.empty())
    sink.setICCProfile(profile);
  Bytes row(size_t(outWidth) * 3);
  for (int y = 0; y < outHeight; ++y) {
    const uint8_t* top = yPlane + size_t(2 * y) * size_t(yStride);
    const uint8_t* bottom = top + yStride;
    const uint8_t* cb = cbPlane + size_t(y) * size_t(cbStride);
    const uint8_t* cr = crPlane + size_t(y) * size_t(crStride);
    uint8_t* out = row.data();
    for (int x = 0; x < outWidth; ++x, out += 3) {
      const int luma = (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2;
      const int32_t base = tables.luma[luma];
      out[0] = clampPixel(base + tables.crToR[cr[x]]);
      out[1] = clampPixel(base - tables.cbToG[cb[x]] - tables.crToG[cr[x]]);
      out[2] = clampPixel(base + tables.cbToB[cb[x]]);
    }
    sink.pushRow(row.data());
  }
  return true;
}

// Prefers the smallest side that covers `wanted`, else the largest; with nothing wanted, the largest.
bool isBetterThumbnail(int side, int bestSide, int wanted) {
  const bool covers = wanted > 0 && side >= wanted;
  const bool bestCovers = wanted > 0 && bestSide >= wanted;
  if (covers != bestCovers)
    return covers;
  return covers ? side < bestSide : side > bestSide;
}

}  // namespace

std::optional<ImageInfo> HEIFDecoder::readInfo() const {
  const std::optional<Opened> opened = open(path());
  if (!opened)
    return std::nullopt;
  ImageInfo info;
  info.width = uint32_t(heif_image_handle_get_width(opened->primary.get()));
  info.height = uint32_t(heif_image_handle_get_height(opened->primary.get()));
  info.hasAlpha = heif_image_handle_has_alpha_channel(opened->primary.get());
  info.iccProfile = iccProfile(opened->primary.get());
  // libheif does not tell an item's coded size, so the file's size stands in for it.
  info.tooLargeToDecode = !decodeAllowed(info.width, info.height, fileSize(path()));
  return info;
}

size_t HEIFDecoder::imageCount() const {
  const std::optional<Opened> opened = open(path());
  return opened ? size_t(heif_context_get_number_of_top_level_images(opened->context.get())) : 0;
}

ExifMetadata HEIFDecoder::readMetadata() const {
  const std::optional<Opened> opened = open(path());
  if (!opened)
    return {};
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(opened->primary.get(), "Exif", &id, 1) != 1)
    return {};
  const size_t size = heif_image_handle_get_metadata_size(opened->primary.get(), id);
  if (size < 4 || size > kMaxEmbeddedBytes)
    return {};
  Bytes block(size);
  if (heif_image_handle_get_metadata(opened->primary.get(), id, block.data()).code != heif_error_Ok)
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
  if (!decodeAllowed(uint32_t(heif_image_handle_get_width(primary)),
                     uint32_t(heif_image_handle_get_height(primary)), fileSize(path())))
    return false;
  const int longSide =
      std::max(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
  const bool halfSizeCovers = minLongSide > 0 && longSide / 2 >= int(minLongSide);
  if (halfSizeCovers && !heif_image_handle_has_alpha_channel(primary) &&
      heif_image_handle_get_luma_bits_per_pixel(primary) == 8 &&
      heif_image_handle_get_chroma_bits_per_pixel(primary) == 8)
    return decodeHalfSize(primary, sink);
  return decode(primary, sink);
}

bool HEIFDecoder::decodeThumbnail(uint32_t minLongSide, RowSink& sink) const {
  const std::optional<Opened> opened = open(path());
  if (!opened)
    return false;
  const int count = heif_image_handle_get_number_of_thumbnails(opened->primary.get());
  if (count <= 0)
    return false;
  std::vector<heif_item_id> ids(size_t(std::min(count, 16)));
  const int listed = heif_image_handle_get_list_of_thumbnail_IDs(opened->primary.get(), ids.data(),
                                                                 int(ids.size()));
  // The smallest thumbnail that covers the size asked for, else the largest there is.
  HandlePtr best;
  int bestSide = 0;
  for (int i = 0; i < listed; ++i) {
    heif_image_handle* thumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(opened->primary.get(), ids[size_t(i)], &thumbnail).code !=
        heif_error_Ok)
      continue;
    HandlePtr candidate(thumbnail);
    const int side = std::max(heif_image_handle_get_width(thumbnail),
                              heif_image_handle_get_height(thumbnail));
    if (!best || isBetterThumbnail(side, bestSide, int(minLongSide))) {
      best = std::move(candidate);
      bestSide = side;
    }
  }
  return best &&
         decodeAllowed(uint32_t(heif_image_handle_get_width(best.get())),
                       uint32_t(heif_image_handle_get_height(best.get())), fileSize(path())) &&
         decode(best.get(), sink);
}

}  // namespace platform::codecs
