/*
 * Reads a WebP file whole into memory, checks it, and hands its still picture or first animation
 * frame to a sink. Each public method starts from parse, whose result keeps the file's bytes
 * together with the demuxer that points into them. The decode limit is tested on the canvas size
 * and the first frame's data before any pixels are decoded. Stills can be shrunk by the library on
 * the way; animations come out at full canvas size.
 */
#include "platform/imageio/codecs/WebPDecoder.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/base/PosixFile.h"
#include "platform/imageio/codecs/DecodeLimits.h"

namespace platform::codecs {
namespace {

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct AnimationDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The demuxer does not copy the file, so bytes must stay unchanged and in place while demux lives.
// Members are destroyed in reverse order, so demux goes first; keep it declared after bytes.
struct Parsed {
  Bytes bytes;
  DemuxPtr demux;
  WebPBitstreamFeatures features{};
};

std::optional<Parsed> parse(const std::string& path) {
  Parsed parsed;
  if (PosixFile::readWholeFile(path, kMaxInMemoryFileBytes, parsed.bytes) != 0)
    return std::nullopt;
  if (WebPGetFeatures(parsed.bytes.data(), parsed.bytes.size(), &parsed.features) != VP8_STATUS_OK)
    return std::nullopt;
  const WebPData data{parsed.bytes.data(), parsed.bytes.size()};
  // WebPDemux accepts only a complete file, so one cut short ends here even if its header was
  // readable.
  parsed.demux.reset(WebPDemux(&data));
  if (!parsed.demux)
    return std::nullopt;
  return parsed;
}

// The first frame's coded data, alpha included: what its pixels come from, apart from any chunk
// that merely pads the file.
bool firstFrameDecodeAllowed(const Parsed& parsed) {
  WebPIterator frame{};
  uint64_t dataBytes = 0;
  // Frames are numbered from 1. If there is none, dataBytes stays 0 and decodeAllowed judges the
  // canvas with that.
  if (WebPDemuxGetFrame(parsed.demux.get(), 1, &frame)) {
    dataBytes = frame.fragment.size;
    WebPDemuxReleaseIterator(&frame);
  }
  return decodeAllowed(WebPDemuxGetI(parsed.demux.get(), WEBP_FF_CANVAS_WIDTH),
                       WebPDemuxGetI(parsed.demux.get(), WEBP_FF_CANVAS_HEIGHT), dataBytes);
}

Bytes iccProfile(const Parsed& parsed) {
  Bytes profile;
  WebPChunkIterator chunk{};
  if (WebPDemuxGetChunk(parsed.demux.get(), "ICCP", 1, &chunk)) {
    // The chunk points into the file's bytes; the copy lets the profile outlive Parsed. Without an
    // ICCP chunk the result is empty.
    profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return profile;
}

bool decodeAnimationFrame(const Parsed& parsed, RowSink& sink) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return false;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{parsed.bytes.data(), parsed.bytes.size()};
  const std::unique_ptr<WebPAnimDecoder, AnimationDeleter> decoder(
      WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info{};
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
    return false;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The canvas belongs to the decoder, so its rows must be pushed before the decoder is destroyed.
  // Fetching the frame before begin means a broken frame fails without the sink being started.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
    return false;
  if (!sink.begin(info.canvas_width, info.canvas_height, RowLayout::RGBA))
    return false;
  for (uint32_t y = 0; y < info.canvas_height; ++y)
    sink.pushRow(canvas + size_t{y} * info.canvas_width * 4);
  return true;
}

}  // namespace

std::optional<ImageInfo> WebPDecoder::readInfo() const {
  const std::optional<Parsed> parsed = parse(path());
  if (!parsed)
    return std::nullopt;
  ImageInfo info;
  info.width = WebPDemuxGetI(parsed->demux.get(), WEBP_FF_CANVAS_WIDTH);
  info.height = WebPDemuxGetI(parsed->demux.get(), WEBP_FF_CANVAS_HEIGHT);
  // An animation counts as having alpha whatever its frames hold, because decodeAnimationFrame
  // delivers RGBA rows.
  info.hasAlpha = parsed->features.has_alpha || parsed->features.has_animation;
  info.iccProfile = iccProfile(*parsed);
  info.tooLargeToDecode = !firstFrameDecodeAllowed(*parsed);
  return info;
}

size_t WebPDecoder::imageCount() const {
  const std::optional<Parsed> parsed = parse(path());
  return parsed ? WebPDemuxGetI(parsed->demux.get(), WEBP_FF_FRAME_COUNT) : 0;
}

bool WebPDecoder::decodeImage(uint32_t minLongSide, RowSink& sink) const {
  const std::optional<Parsed> parsed = parse(path());
  if (!parsed || !firstFrameDecodeAllowed(*parsed))
    return false;
  // Sent before the two paths part, so stills and animations both deliver it. The sink therefore
  // gets the profile ahead of begin.
  const Bytes profile = iccProfile(*parsed);
  if (!profile.empty())
    sink.setICCProfile(profile);
  if (parsed->features.has_animation)
    return decodeAnimationFrame(*parsed, sink);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return false;
  const bool alpha = parsed->features.has_alpha;
  const int width = parsed->features.width;
  const int height = parsed->features.height;
  const int longSide = std::max(width, height);
  int outWidth = width, outHeight = height;
  // Only shrinks, and 0 asks for full size. For 4000 by 3000 and a minimum of 1000, scale is 0.25
  // and the output 1000 by 750.
  if (minLongSide > 0 && uint32_t(longSide) > minLongSide) {
    // The library averages while it decodes, straight to the size wanted.
    const double scale = double(minLongSide) / longSide;
    // The long side is set exactly, not rounded. The short side is kept at 1 or more: 4000 by 1
    // shrunk to 100 would otherwise round to a height of 0.
    outWidth = width == longSide ? int(minLongSide) : std::max(1, int(std::lround(width * scale)));
    outHeight =
        height == longSide ? int(minLongSide) : std::max(1, int(std::lround(height * scale)));
    config.options.use_scaling = 1;
    config.options.scaled_width = outWidth;
    config.options.scaled_height = outHeight;
  }
  // The lower-case rgb in MODE_rgbA means colour premultiplied by alpha, which must agree with the
  // layout given to begin below.
  config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
  if (WebPDecode(parsed->bytes.data(), parsed->bytes.size(), &config) != VP8_STATUS_OK)
    return false;
  const WebPRGBABuffer& rgba = config.output.u.RGBA;
  bool ok = sink.begin(uint32_t(outWidth), uint32_t(outHeight),
                       alpha ? RowLayout::RGBAPremultiplied : RowLayout::RGB);
  if (ok) {
    // Rows are stepped by stride, which may be wider than the pixels of a row.
    for (int y = 0; y < outHeight; ++y)
      sink.pushRow(rgba.rgba + size_t(y) * rgba.stride);
  }
  // The library allocated this buffer, and rgba points into it, so it is freed after the last row.
  // A refused begin comes through here too, which is why ok is carried instead of returning early.
  WebPFreeDecBuffer(&config.output);
  return ok;
}

}  // namespace platform::codecs
