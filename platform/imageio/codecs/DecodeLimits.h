#pragma once

#include <cstdint>

// Bounds that keep a hostile file (a lying header, a decompression bomb) from costing more than a
// moment and a modest amount of memory. A file is judged by what decoding it would need, never
// by what its header claims alone.
//
// The limits bound decoding only. A picture whose header reads is the picture it says it is, for
// telling its type, size and metadata, however large; only its pixels are refused. A header is
// disbelieved only when the file's own data proves that it cannot hold what the header claims.
namespace platform::codecs {

#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Larger images are never decoded: their buffers alone would not fit.
inline constexpr uint64_t kMaxImagePixels = 200'000'000;
// The largest bitmap a decode may hand out.
inline constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 30;
// Working memory a codec may take beyond its output (progressive JPEG coefficients, for one).
inline constexpr uint64_t kMaxCodecMemory = uint64_t{256} << 20;
// Embedded pieces: thumbnails, previews, colour profiles, metadata blocks.
inline constexpr uint64_t kMaxEmbeddedBytes = uint64_t{64} << 20;
// A whole file that a codec needs in memory at once.
inline constexpr uint64_t kMaxInMemoryFileBytes = uint64_t{512} << 20;
// Threads one decode may use, its own included.
inline constexpr unsigned kMaxDecodeThreads = 4;
#else
// Under a fuzzer every input must take well under a millisecond: the same limits at the scale of
// its small inputs, so that the paths that refuse a picture are taken as often as those that
// decode one, and one thread, so that no input pays for starting others.
inline constexpr uint64_t kMaxImagePixels = 1 << 13;
inline constexpr uint64_t kMaxBitmapBytes = uint64_t{128} << 10;
inline constexpr uint64_t kMaxCodecMemory = uint64_t{4} << 20;
inline constexpr uint64_t kMaxEmbeddedBytes = uint64_t{1} << 20;
inline constexpr uint64_t kMaxInMemoryFileBytes = uint64_t{4} << 20;
inline constexpr unsigned kMaxDecodeThreads = 1;
#endif

// Lossless formats can be built to inflate a little data into a vast picture (a decompression
// bomb): past this many decoded bytes a picture must come from compressed image data at least
// 1/kMaxExpansion of that size. Photographs compress a few times, flat graphics a few hundred
// times at most. The data is what the pixels are coded in, never the file's size, which any
// ignored chunk or trailer can pad.
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr uint64_t kFreeDecodeBytes = uint64_t{256} << 20;
#else
inline constexpr uint64_t kFreeDecodeBytes = uint64_t{16} << 10;
#endif
inline constexpr uint64_t kMaxExpansion = 256;

// Camera RAW data takes at least a quarter of a byte per pixel even when compressed with loss; a
// file with less than that claims sensor data it does not hold, and developing it would cost
// the time and memory of the picture it claims.
inline constexpr uint64_t kMaxRAWPixelsPerByte = 4;

inline bool pixelCountAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

// Whether a lossless picture of this size, coded in `dataBytes` of compressed data, may be decoded.
inline bool decodeAllowed(uint64_t width, uint64_t height, uint64_t dataBytes) {
  if (!pixelCountAllowed(width, height))
    return false;
  const uint64_t decoded = width * height * 4;
  return decoded <= kFreeDecodeBytes || decoded / kMaxExpansion <= dataBytes;
}

// Whether a decode that works through `pixels` (the tiles or coded blocks of a picture, which may
// be more than it shows), coded in `dataBytes` of compressed data, may be done.
inline bool decodedPixelsAllowed(uint64_t pixels, uint64_t dataBytes) {
  if (pixels == 0 || pixels > kMaxImagePixels)
    return false;
  return pixels * 4 <= kFreeDecodeBytes || pixels * 4 / kMaxExpansion <= dataBytes;
}

// A preview of a picture whose format has no reduced decode costs the whole picture: past this
// many pixels it is not made (the picture itself is still shared whole). A 48 MP phone picture
// (8064 × 6048) and a 50 MP one (8160 × 6120) preview; a 64 MP one and an 8192 × 8192 bomb do not.
inline constexpr uint64_t kMaxUnreducedPreviewPixels = 50'000'000;

// Deflate codes at best 258 repeated bytes in 2 bits, so n bytes of it never inflate to more
// than n × kMaxDeflateRatio: a header that claims more than that of its data is lying.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace platform::codecs
