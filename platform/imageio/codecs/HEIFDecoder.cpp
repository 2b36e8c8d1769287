#include "platform/imageio/codecs/HEIFDecoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <libheif/heif.h>

#include "platform/imageio/codecs/DecodeLimits.h"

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
  if (!pixelCountAllowed(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary)))
    return std::nullopt;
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
  return info;
}

size_t HEIFDecoder::imageCount() const {
  const std::optional<Opened> opened = open(path());
  return opened ? size_t(heif_context_get_number_of_top_level_images(opened->context.get())) : 0;
}

bool HEIFDecoder::decodeImage(uint32_t, RowSink& sink) const {
  const std::optional<Opened> opened = open(path());
  return opened && decode(opened->primary.get(), sink);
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
  return best && decode(best.get(), sink);
}

}  // namespace platform::codecs
