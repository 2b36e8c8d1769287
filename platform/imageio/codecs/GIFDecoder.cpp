/*
 * Reads GIF files with giflib by walking their records in order: extensions, image descriptors
 * with their compressed data, and the terminator. Each public method opens the file anew, because
 * giflib reads forward only and a walk uses up its handle. readInfo() walks as far as the first
 * frame to judge whether its data justifies decoding, and decodeImage() relies on that verdict. It
 * then reads all colour indices of the first frame before it starts the sink, and paints them row
 * by row onto a transparent canvas.
 */
#include "platform/imageio/codecs/GIFDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "platform/imageio/codecs/DecodeLimits.h"

namespace platform::codecs {
namespace {

struct GIFCloser {
  // Closing also frees the colour maps and frame descriptors giflib keeps for the handle, so
  // pointers such as `colors` in decodeImage() must not outlive it.
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GIFPtr = std::unique_ptr<GifFileType, GIFCloser>;

GIFPtr open(const std::string& path) {
  int error = 0;
  return GIFPtr(DGifOpenFileName(path.c_str(), &error));
}

// Skips the compressed data of the frame whose descriptor was just read; answers its size.
std::optional<uint64_t> skipFrameData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
    return std::nullopt;
  uint64_t bytes = 0;
  // Each sub-block starts with its length byte, and a null block marks the end of the data.
  // Sub-blocks of 255, 255 and 40 bytes give 550.
  while (block) {
    bytes += block[0];
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
      return std::nullopt;
  }
  return bytes;
}

// Reads one extension; remembers the transparent colour index a graphic control block names.
bool readExtension(GifFileType* gif, int& transparentIndex) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
    return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    GraphicsControlBlock control{};
    // giflib stores NO_TRANSPARENT_COLOR when the block names no transparent index, so a later
    // control block also cancels an earlier one's index.
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
      transparentIndex = control.TransparentColor;
  }
  // The remaining sub-blocks must be read to the end, or the next record type would be taken from
  // the middle of this extension.
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
      return false;
  }
  return true;
}

// Whether the first frame, on its canvas, may be decoded: judged by its compressed data, which a
// comment or a later frame cannot pad.
bool firstFrameDecodeAllowed(GifFileType* gif) {
  int transparentIndex = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
      return true;  // no frame: nothing to decode, and decoding fails on its own
    if (type == EXTENSION_RECORD_TYPE) {
      if (!readExtension(gif, transparentIndex))
        return true;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR)
        return true;
      const uint64_t frameWidth = uint64_t(std::max(gif->Image.Width, 0));
      const uint64_t frameHeight = uint64_t(std::max(gif->Image.Height, 0));
      // Data that breaks off counts as 0 bytes, so such a picture passes only while canvas and
      // frame each stay within the free decode size, 8192 × 8192 at most for a square one. Beyond
      // that the data has to suffice: 10000 × 10000 is 400,000,000 decoded bytes and needs
      // 1,562,500 compressed ones.
      const uint64_t bytes = skipFrameData(gif).value_or(0);
      return decodeAllowed(uint64_t(gif->SWidth), uint64_t(gif->SHeight), bytes) &&
             decodeAllowed(frameWidth, frameHeight, bytes);
    }
  }
}

}  // namespace

std::optional<ImageInfo> GIFDecoder::readInfo() const {
  const GIFPtr gif = open(path());
  if (!gif)
    return std::nullopt;
  ImageInfo info;
  info.width = static_cast<uint32_t>(gif->SWidth);
  info.height = static_cast<uint32_t>(gif->SHeight);
  // Set without looking at the frame, as the canvas is transparent wherever the frame leaves it
  // bare.
  info.hasAlpha = true;
  info.tooLargeToDecode = !firstFrameDecodeAllowed(gif.get());
  return info;
}

size_t GIFDecoder::imageCount() const {
  const GIFPtr gif = open(path());
  if (!gif)
    return 0;
  size_t frames = 0;
  int transparentIndex = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
      return frames;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      // A frame counts only once its data has been skipped whole; a damaged file gives the number
      // of frames before the damage.
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR || !skipFrameData(gif.get()))
        return frames;
      ++frames;
    } else if (type == EXTENSION_RECORD_TYPE) {
      if (!readExtension(gif.get(), transparentIndex))
        return frames;
    } else if (type == TERMINATE_RECORD_TYPE) {
      return frames;
    }
  }
}

bool GIFDecoder::decodeImage(uint32_t, RowSink& sink) const {
  const std::optional<ImageInfo> info = readInfo();
  const GIFPtr gif = open(path());
  // The file is opened a second time here, so a canvas that differs from the one just judged means
  // it changed in between, and the verdict no longer applies.
  if (!info || info->tooLargeToDecode || !gif || gif->SWidth != int(info->width) ||
      gif->SHeight != int(info->height))
    return false;
  int transparentIndex = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
      return false;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!readExtension(gif.get(), transparentIndex))
        return false;
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE)
      break;
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
    return false;
  const GifImageDesc& frame = gif->Image;
  // A frame's own colour map takes precedence over the one shared by the file; with neither, the
  // indices have no colours and decoding fails.
  const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colors || frame.Width <= 0 || frame.Height <= 0 ||
      !pixelCountAllowed(frame.Width, frame.Height))
    return false;
  const auto canvasWidth = static_cast<uint32_t>(gif->SWidth);
  const auto canvasHeight = static_cast<uint32_t>(gif->SHeight);
  const auto frameWidth = static_cast<size_t>(frame.Width);
  const auto frameHeight = static_cast<size_t>(frame.Height);

  // The frame's colour indices. Left uninitialised: a file that claims a huge frame but holds
  // little data fails before it has touched more memory than it filled.
  const std::unique_ptr<GifPixelType[]> indices(new GifPixelType[frameWidth * frameHeight]);
  if (frame.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      // Interlaced rows arrive in four passes that together fill each row once. For a height of 10
      // they are 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
      for (size_t y = kStart[pass]; y < frameHeight; y += kStep[pass]) {
        if (DGifGetLine(gif.get(), indices.get() + y * frameWidth, frame.Width) == GIF_ERROR)
          return false;
      }
    }
  } else {
    for (size_t y = 0; y < frameHeight; ++y) {
      if (DGifGetLine(gif.get(), indices.get() + y * frameWidth, frame.Width) == GIF_ERROR)
        return false;
    }
  }

  // Started only now that the whole frame is read, so a truncated file fails without the sink
  // having seen a row.
  if (!sink.begin(canvasWidth, canvasHeight, RowLayout::RGBA))
    return false;
  Bytes row(size_t{canvasWidth} * 4);
  for (uint32_t y = 0; y < canvasHeight; ++y) {
    // The buffer is reused, so it is cleared to transparent black for the pixels the frame does
    // not paint.
    std::fill(row.begin(), row.end(), 0);
    // The frame may cover only part of the canvas. With Top at 10, canvas row 12 shows frame row
    // 2, and rows 0 to 9 stay transparent.
    const int64_t frameY = int64_t{y} - frame.Top;
    if (frameY >= 0 && uint64_t(frameY) < frameHeight) {
      const GifPixelType* line = indices.get() + size_t(frameY) * frameWidth;
      for (size_t x = 0; x < frameWidth; ++x) {
        const int64_t canvasX = int64_t(x) + frame.Left;
        const int index = line[x];
        // Skipped pixels stay transparent: those past the right edge, such as column 330 of a 320
        // wide canvas, those in the transparent colour, and those whose index lies beyond the
        // colour map, which would read past its end.
        if (canvasX >= canvasWidth || index == transparentIndex || index >= colors->ColorCount)
          continue;
        uint8_t* out = row.data() + size_t(canvasX) * 4;
        out[0] = colors->Colors[index].Red;
        out[1] = colors->Colors[index].Green;
        out[2] = colors->Colors[index].Blue;
        out[3] = 255;
      }
    }
    sink.pushRow(row.data());
  }
  return true;
}

}  // namespace platform::codecs
