/*
 * Supplies libheif with a table of callbacks that drive libde265. newDecoder() makes the state
 * that libheif passes back to the other callbacks: pushData() queues the compressed units,
 * decodeImage() decodes the first picture out of them, and freeDecoder() ends it. The picture
 * leaves either as RGB converted here on several threads or as a plain copy of its YCbCr planes.
 * Two thread-local settings steer this, the RGB matrix and the pixel limit, and they count only on
 * the thread that runs the callbacks. The libraries must be loaded before registration or any
 * callback, since each library call goes through heif().
 */
#include "platform/imageio/codecs/HEVCDecoderPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/imageio/codecs/DecodeLimits.h"
#include "platform/imageio/codecs/HEIFLibrary.h"
#include "platform/imageio/codecs/HEVCSequenceParameterSet.h"

namespace platform::codecs {
namespace {

// Called only once HEIFLibrary::get() has answered the libraries.
const HEIFLibrary& heif() {
  return HEIFLibrary::loaded();
}

// Above libheif's own decoder, which stays available for anything this one declines.
constexpr int kPriority = 110;

heif_error success() {
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The error only points at `message`, so the text must outlive the call; the callers here pass
// string literals.
heif_error failure(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

// The state behind libheif's opaque `void*`: made by newDecoder(), owned by libheif's decoding
// session and deleted by freeDecoder().
struct Decoder {
  de265_decoder_context* context = nullptr;
};

// decodeImage() reads the first and pushData() the second, each on whatever thread libheif calls
// it on. A thread that never set them sees nullopt.
thread_local std::optional<YCbCrMatrix> t_rgbOutput;
thread_local std::optional<uint64_t> t_maxPixels;

// hardware_concurrency() may answer 0 when it cannot tell; the lower bound turns that into one
// thread.
int threadCount() {
  return int(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDecodeThreads));
}

// YCbCr to RGB in 16-bit fixed point, one table entry per sample value.
struct YCbCrTables {
  // Entries are scaled by 65536 and may be negative, as video-range luma below 16 is; clampPixel()
  // brings the sums back into range.
  int32_t luma[256];
  int32_t crToR[256], cbToG[256], crToG[256], cbToB[256];

  // Green's weight is what red and blue leave of 1, and it is a divisor below, so kr + kb must
  // stay under 1. In video range luma 16 maps to 0 and 235 to 219 × 255 / 219 = 255; chroma is
  // centred on 128 in both ranges.
  explicit YCbCrTables(const YCbCrMatrix& matrix) {
    const double kr = matrix.kr;
    const double kb = matrix.kb;
    const double kg = 1 - kr - kb;
    const double lumaScale = matrix.fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = matrix.fullRange ? 1.0 : 255.0 / 224.0;
    for (int v = 0; v < 256; ++v) {
      const double y = (v - (matrix.fullRange ? 0 : 16)) * lumaScale;
      const double c = (v - 128) * chromaScale;
      luma[v] = int32_t(std::lround(y * 65536));
      crToR[v] = int32_t(std::lround(2 * (1 - kr) * c * 65536));
      cbToB[v] = int32_t(std::lround(2 * (1 - kb) * c * 65536));
      // Green follows from solving the luma sum for it, which gives both chroma terms a minus
      // sign; the tables hold them positive and convertRows() subtracts. With the default weights
      // the factors are 2 × 0.114 × 0.886 / 0.587 ≈ 0.344 for Cb and 0.714 for Cr.
      cbToG[v] = int32_t(std::lround(2 * kb * (1 - kb) / kg * c * 65536));
      crToG[v] = int32_t(std::lround(2 * kr * (1 - kr) / kg * c * 65536));
    }
  }
};

// Adding half of 65536 before the shift rounds to nearest: 1.5 is 98304, plus 32768 is 131072,
// which shifts down to 2. Clamping comes last because saturated colours overshoot both ends.
inline uint8_t clampPixel(int32_t fixed) {
  return uint8_t(std::clamp((fixed + 32768) >> 16, 0, 255));
}

struct Plane {
  const uint8_t* data;
  int stride;
};

// Rows [first, last) of an RGB picture from YCbCr planes whose chroma is subsampled by
// 1 << xShift across and 1 << yShift down; each chroma sample serves the luma samples it covers.
void convertRows(const YCbCrTables& tables,
                 Plane y,
                 Plane cb,
                 Plane cr,
                 int xShift,
                 int yShift,
                 int width,
                 int first,
                 int last,
                 uint8_t* const rgb[3],
                 const int rgbStride[3]) {
  for (int row = first; row < last; ++row) {
    const uint8_t* luma = y.data + size_t(row) * size_t(y.stride);
    // With 4:2:0, rows 6 and 7 both read chroma row 3, and in line with that pixels 4 and 5 read
    // chroma sample 2.
    const uint8_t* blue = cb.data + size_t(row >> yShift) * size_t(cb.stride);
    const uint8_t* red = cr.data + size_t(row >> yShift) * size_t(cr.stride);
    uint8_t* r = rgb[0] + size_t(row) * size_t(rgbStride[0]);
    uint8_t* g = rgb[1] + size_t(row) * size_t(rgbStride[1]);
    uint8_t* b = rgb[2] + size_t(row) * size_t(rgbStride[2]);
    for (int x = 0; x < width; ++x) {
      const int32_t base = tables.luma[luma[x]];
      const uint8_t u = blue[x >> xShift];
      const uint8_t v = red[x >> xShift];
      r[x] = clampPixel(base + tables.crToR[v]);
      g[x] = clampPixel(base - tables.cbToG[u] - tables.crToG[v]);
      b[x] = clampPixel(base + tables.cbToB[u]);
    }
  }
}

// The picture as planar 8-bit RGB, converted in bands of rows on up to threadCount() threads.
// nullptr when the picture is not 8-bit colour or the image cannot be made.
heif_image* makeRGBImage(const de265_image* picture, const YCbCrMatrix& matrix) {
  const de265_chroma chroma = heif().de265_get_chroma_format(picture);
  // Monochrome is turned away here because it has no chroma planes to convert. Any nullptr from
  // this function sends decodeImage() on to its YCbCr copy, so it is not an error.
  if (chroma != de265_chroma_420 && chroma != de265_chroma_422 && chroma != de265_chroma_444)
    return nullptr;
  for (int c = 0; c < 3; ++c) {
    if (heif().de265_get_bits_per_pixel(picture, c) != 8)
      return nullptr;
  }
  const int width = heif().de265_get_image_width(picture, 0);
  const int height = heif().de265_get_image_height(picture, 0);
  const int xShift = chroma == de265_chroma_444 ? 0 : 1;
  const int yShift = chroma == de265_chroma_420 ? 1 : 0;
  Plane planes[3];
  for (int c = 0; c < 3; ++c) {
    planes[c].data = heif().de265_get_image_plane(picture, c, &planes[c].stride);
    // Rounded up, so an odd edge still has its chroma: a width of 5 at half resolution needs 3
    // samples, and the last pixel reads index 4 >> 1 = 2. The plane must be at least this large,
    // since convertRows() checks no bounds.
    const int needWidth = c == 0 ? width : (width + (1 << xShift) - 1) >> xShift;
    const int needHeight = c == 0 ? height : (height + (1 << yShift) - 1) >> yShift;
    if (!planes[c].data || heif().de265_get_image_width(picture, c) < needWidth ||
        heif().de265_get_image_height(picture, c) < needHeight)
      return nullptr;
  }
  heif_image* image = nullptr;
  if (width <= 0 || height <= 0 ||
      heif().heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_444, &image).code !=
          heif_error_Ok)
    return nullptr;
  uint8_t* rgb[3];
  int rgbStride[3];
  const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B};
  for (int c = 0; c < 3; ++c) {
    if (heif().heif_image_add_plane(image, channels[c], width, height, 8).code != heif_error_Ok ||
        !(rgb[c] = heif().heif_image_get_plane(image, channels[c], &rgbStride[c]))) {
      // The image is still owned here, and releasing it frees the planes already added.
      heif().heif_image_release(image);
      return nullptr;
    }
  }
  const YCbCrTables tables(matrix);
  // Bands of whole chroma rows, one per thread; this thread converts the last.
  const int threads = std::min(threadCount(), std::max(1, height / 64));
  // Rounded up to an even number of rows, so two rows sharing a 4:2:0 chroma row stay in one band.
  // For 1000 rows on 8 threads a band is 126: seven helpers take rows 0 to 881 and this thread
  // takes the remaining 118.
  const int band = ((height + threads - 1) / threads + 1) & ~1;
  std::vector<std::thread> helpers;
  // The helpers share `tables`, `rgb` and `rgbStride` by address, all locals of this function.
  // They only read these and write separate rows, so no lock is needed.
  for (int t = 0; t + 1 < threads; ++t) {
    const int first = t * band;
    helpers.emplace_back(convertRows, std::cref(tables), planes[0], planes[1], planes[2], xShift,
                         yShift, width, first, std::min(height, first + band), rgb, rgbStride);
  }
  convertRows(tables, planes[0], planes[1], planes[2], xShift, yShift, width,
              std::min(height, (threads - 1) * band), height, rgb, rgbStride);
  // Joining must come before the return: the helpers still use this function's locals, and the
  // image is complete only when every band is done.
  for (std::thread& helper : helpers)
    helper.join();
  return image;
}

const char* pluginName() {
  return "libde265, multi-threaded";
}

// libheif takes the plugin with the highest number for a format; 0 means the format is not
// supported.
int supportsFormat(heif_compression_format format) {
  return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error newDecoder(void** decoder) {
  auto* state = new Decoder;
  state->context = heif().de265_new_decoder();
  if (!state->context) {
    delete state;
    return failure("cannot create an HEVC decoder");
  }
  // Without worker threads libde265 decodes inside the de265_decode() call itself, so a single
  // thread needs none started.
  const int threads = threadCount();
  if (threads > 1)
    heif().de265_start_worker_threads(state->context, threads);
  *decoder = state;
  return success();
}

void freeDecoder(void* decoder) {
  auto* state = static_cast<Decoder*>(decoder);
  heif().de265_free_decoder(state->context);
  delete state;
}

// libheif hands over NAL units, each after a 4-byte big-endian length.
heif_error pushData(void* decoder, const void* data, size_t size) {
  auto* state = static_cast<Decoder*>(decoder);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t offset = 0;
  // `offset` never passes `size`, because each length is checked against what is left, so the
  // subtraction cannot wrap. A prefix of 00 00 00 05 at offset 0 covers bytes 4 to 8, and the next
  // prefix starts at 9.
  while (size - offset >= 4) {
    const uint32_t length = uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
                            uint32_t(bytes[offset + 2]) << 8 | uint32_t(bytes[offset + 3]);
    offset += 4;
    if (length > size - offset)
      return failure("NAL unit runs past its data");
    // libde265 allocates the picture a parameter set gives once decoding starts; this is the
    // last moment to refuse it.
    if (const std::optional<HEVCSequenceParameterSet> sps =
            HEVCSequenceParameterSet::parse(bytes + offset, length)) {
      // Widened to 64 bits before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass
      // the limit.
      if (uint64_t{sps->codedWidth} * sps->codedHeight >
          t_maxPixels.value_or(kFreeDecodeBytes / 4))
        return {heif_error_Memory_allocation_error, heif_suberror_Security_limit_exceeded,
                "HEVC picture is larger than allowed"};
    }
    if (!heif().de265_isOK(
            heif().de265_push_NAL(state->context, bytes + offset, int(length), 0, nullptr)))
      return failure("NAL unit refused");
    offset += length;
  }
  // One to three bytes left over cannot hold a length, so they count as a truncated stream; empty
  // input succeeds.
  return offset == size ? success() : failure("truncated NAL unit length");
}

// Flushing tells libde265 that no more data will come; without it the decoder would wait for more
// instead of finishing the last picture. The loop ends at the first picture, an error or the end
// of the work, and the last two without a picture make the call fail.
heif_error decodeImage(void* decoder, heif_image** out) {
  auto* state = static_cast<Decoder*>(decoder);
  heif().de265_flush_data(state->context);
  // Decoded pictures wait in the output queue; the decoder keeps asking for more work until the
  // queue is drained, so take the picture as soon as it is there.
  const de265_image* picture = nullptr;
  int more = 1;
  while (!picture && more) {
    if (heif().de265_decode(state->context, &more) != DE265_OK)
      break;
    picture = heif().de265_get_next_picture(state->context);
  }
  if (!picture)
    return failure("HEVC stream holds no picture");

  // A picture that cannot become RGB falls through to the copy below, so the caller must look at
  // the colourspace it gets back.
  if (t_rgbOutput) {
    if (heif_image* rgb = makeRGBImage(picture, *t_rgbOutput)) {
      heif().de265_release_next_picture(state->context);
      *out = rgb;
      return success();
    }
  }

  heif_chroma chroma;
  switch (heif().de265_get_chroma_format(picture)) {
    case de265_chroma_mono: chroma = heif_chroma_monochrome; break;
    case de265_chroma_420: chroma = heif_chroma_420; break;
    case de265_chroma_422: chroma = heif_chroma_422; break;
    case de265_chroma_444: chroma = heif_chroma_444; break;
    default: return failure("unknown chroma format");
  }
  const int width = heif().de265_get_image_width(picture, 0);
  const int height = heif().de265_get_image_height(picture, 0);
  heif_image* image = nullptr;
  heif_error error = heif().heif_image_create(width, height, heif_colorspace_YCbCr, chroma, &image);
  if (error.code != heif_error_Ok)
    return error;
  const int planes = chroma == heif_chroma_monochrome ? 1 : 3;
  const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < planes; ++c) {
    const int planeWidth = heif().de265_get_image_width(picture, c);
    const int planeHeight = heif().de265_get_image_height(picture, c);
    // Asked for each plane, since HEVC lets luma and chroma differ in depth.
    const int bits = heif().de265_get_bits_per_pixel(picture, c);
    int sourceStride = 0;
    const uint8_t* source = heif().de265_get_image_plane(picture, c, &sourceStride);
    if (!source || planeWidth <= 0 || planeHeight <= 0 || bits <= 0 || bits > 16 ||
        heif().heif_image_add_plane(image, channels[c], planeWidth, planeHeight, bits).code !=
            heif_error_Ok) {
      heif().heif_image_release(image);
      return failure("HEVC picture has an unusable plane");
    }
    int targetStride = 0;
    uint8_t* target = heif().heif_image_get_plane(image, channels[c], &targetStride);
    // Samples deeper than 8 bits take two bytes: at 10 bits, (10 + 7) / 8 = 2, so 4000 samples
    // make 8000 bytes. Rows are copied one by one because the two strides may differ.
    const size_t rowBytes = size_t(planeWidth) * size_t((bits + 7) / 8);
    for (int y = 0; y < planeHeight; ++y)
      std::memcpy(target + size_t(y) * size_t(targetStride),
                  source + size_t(y) * size_t(sourceStride), rowBytes);
  }
  heif().de265_release_next_picture(state->context);
  *out = image;
  return success();
}

// The setting is accepted and has no effect on decoding.
void setStrictDecoding(void*, int) {}

// libheif keeps the pointer it is given at registration, so the table has to live as long as the
// process.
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

void setRGBOutputOnThisThread(std::optional<YCbCrMatrix> matrix) {
  t_rgbOutput = matrix;
}

void setMaxPixelsOnThisThread(std::optional<uint64_t> pixels) {
  t_maxPixels = pixels;
}

// Threads that arrive during the first call wait until it has registered the plugin; later calls
// do nothing.
void registerHEVCDecoderPlugin() {
  static std::once_flag once;
  std::call_once(once, [] { heif().heif_register_decoder_plugin(&kPlugin); });
}

}  // namespace platform::codecs
