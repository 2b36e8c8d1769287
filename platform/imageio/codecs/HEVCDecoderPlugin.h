#pragma once

namespace platform::codecs {

// Makes libheif decode HEVC with libde265 on several threads. The decoder libheif brings runs
// libde265 on one thread; a single-image HEIF file (no tile grid) then leaves the other cores
// idle for the seconds a large picture takes. Wavefront-coded streams, which is what encoders
// write by default, decode row against row in parallel. Registered once per process, before the
// first HEIF file is read.
void registerHEVCDecoderPlugin();

}  // namespace platform::codecs
