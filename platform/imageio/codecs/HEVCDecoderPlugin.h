#pragma once

#include <cstdint>
#include <optional>

namespace platform::codecs {

// Makes libheif decode HEVC with libde265 on several threads. The decoder libheif brings runs
// libde265 on one thread; a single-image HEIF file (no tile grid) then leaves the other cores
// idle for the seconds a large picture takes. Wavefront-coded streams, which is what encoders
// write by default, decode row against row in parallel. Registered once per process, before the
// first HEIF file is read.
void registerHEVCDecoderPlugin();

// How a picture's YCbCr samples become RGB: the luma weights of red and blue, and whether the
// samples span the full 0–255 range rather than video range. The default is what a HEIF file
// without colour information means.
struct YCbCrMatrix {
  double kr = 0.299;
  double kb = 0.114;
  bool fullRange = true;
};

// While set, 8-bit colour pictures decoded on the calling thread come back from the plugin as
// planar RGB (libheif's RGB, 4:4:4) made with `matrix`, converted on every core. libheif turns
// YCbCr into RGB itself on one core in floating point, and a request for YCbCr costs a second
// conversion back, so a decode that asks for planar RGB is left with no conversion at all.
// Monochrome pictures (alpha planes) and deeper ones stay YCbCr, as do pictures libheif decodes
// on its own threads (the tiles of a grid). nullopt unsets it.
void setRGBOutputOnThisThread(std::optional<YCbCrMatrix> matrix);

// The most pixels a picture decoded on the calling thread may have, padding included, as its
// stream's sequence parameter set gives them: a stream past it is refused before the decoder
// allocates anything, whatever size the file states beside it. Threads that never set it (those
// libheif decodes grid tiles on) are held to what any picture may decode for free. nullopt unsets.
void setMaxPixelsOnThisThread(std::optional<uint64_t> pixels);

}  // namespace platform::codecs
