#include "platform/imageio/codecs/HEVCDecoderPlugin.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <libde265/de265.h>
#include <libheif/heif_plugin.h>

namespace platform::codecs {
namespace {

// Above libheif's own decoder, which stays available for anything this one declines.
constexpr int kPriority = 110;
constexpr int kMaxThreads = 4;

heif_error success() {
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

heif_error failure(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

struct Decoder {
  de265_decoder_context* context = nullptr;
};

const char* pluginName() {
  return "libde265, multi-threaded";
}

int supportsFormat(heif_compression_format format) {
  return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error newDecoder(void** decoder) {
  auto* state = new Decoder;
  state->context = de265_new_decoder();
  if (!state->context) {
    delete state;
    return failure("cannot create an HEVC decoder");
  }
  const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(kMaxThreads)));
  if (threads > 1)
    de265_start_worker_threads(state->context, threads);
  *decoder = state;
  return success();
}

void freeDecoder(void* decoder) {
  auto* state = static_cast<Decoder*>(decoder);
  de265_free_decoder(state->context);
  delete state;
}

// libheif hands over NAL units, each after a 4-byte big-endian length.
heif_error pushData(void* decoder, const void* data, size_t size) {
  auto* state = static_cast<Decoder*>(decoder);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t offset = 0;
  while (size - offset >= 4) {
    const uint32_t length = uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
                            uint32_t(bytes[offset + 2]) << 8 | uint32_t(bytes[offset + 3]);
    offset += 4;
    if (length > size - offset)
      return failure("NAL unit runs past its data");
    if (!de265_isOK(de265_push_NAL(state->context, bytes + offset, int(length), 0, nullptr)))
      return failure("NAL unit refused");
    offset += length;
  }
  return offset == size ? success() : failure("truncated NAL unit length");
}

heif_error decodeImage(void* decoder, heif_image** out) {
  auto* state = static_cast<Decoder*>(decoder);
  de265_flush_data(state->context);
  // Decoded pictures wait in the output queue; the decoder keeps asking for more work until the
  // queue is drained, so take the picture as soon as it is there.
  const de265_image* picture = nullptr;
  int more = 1;
  while (!picture && more) {
    if (de265_decode(state->context, &more) != DE265_OK)
      break;
    picture = de265_get_next_picture(state->context);
  }
  if (!picture)
    return failure("HEVC stream holds no picture");

  heif_chroma chroma;
  switch (de265_get_chroma_format(picture)) {
    case de265_chroma_mono: chroma = heif_chroma_monochrome; break;
    case de265_chroma_420: chroma = heif_chroma_420; break;
    case de265_chroma_422: chroma = heif_chroma_422; break;
    case de265_chroma_444: chroma = heif_chroma_444; break;
    default: return failure("unknown chroma format");
  }
  const int width = de265_get_image_width(picture, 0);
  const int height = de265_get_image_height(picture, 0);
  heif_image* image = nullptr;
  heif_error error = heif_image_create(width, height, heif_colorspace_YCbCr, chroma, &image);
  if (error.code != heif_error_Ok)
    return error;
  const int planes = chroma == heif_chroma_monochrome ? 1 : 3;
  const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < planes; ++c) {
    const int planeWidth = de265_get_image_width(picture, c);
    const int planeHeight = de265_get_image_height(picture, c);
    const int bits = de265_get_bits_per_pixel(picture, c);
    int sourceStride = 0;
    const uint8_t* source = de265_get_image_plane(picture, c, &sourceStride);
    if (!source || planeWidth <= 0 || planeHeight <= 0 || bits <= 0 || bits > 16 ||
        heif_image_add_plane(image, channels[c], planeWidth, planeHeight, bits).code !=
            heif_error_Ok) {
      heif_image_release(image);
      return failure("HEVC picture has an unusable plane");
    }
    int targetStride = 0;
    uint8_t* target = heif_image_get_plane(image, channels[c], &targetStride);
    const size_t rowBytes = size_t(planeWidth) * size_t((bits + 7) / 8);
    for (int y = 0; y < planeHeight; ++y)
      std::memcpy(target + size_t(y) * size_t(targetStride),
                  source + size_t(y) * size_t(sourceStride), rowBytes);
  }
  de265_release_next_picture(state->context);
  *out = image;
  return success();
}

void setStrictDecoding(void*, int) {}

const heif_decoder_plugin kPlugin = {
    .plugin_api_version = 3,
    .get_plugin_name = pluginName,
    .init_plugin = nullptr,
    .deinit_plugin = nullptr,
    .does_support_format = supportsFormat,
    .new_decoder = newDecoder,
    .free_decoder = freeDecoder,
    .push_data = pushData,
    .decode_image = decodeImage,
    .set_strict_decoding = setStrictDecoding,
    .id_name = "lumetra-libde265-threads",
};

}  // namespace

void registerHEVCDecoderPlugin() {
  static std::once_flag once;
  std::call_once(once, [] { heif_register_decoder_plugin(&kPlugin); });
}

}  // namespace platform::codecs
