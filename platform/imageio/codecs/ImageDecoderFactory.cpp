/*
 * Chooses a decoder from the first bytes of a file, never from its name. create() compares the
 * head with each format's signature in turn and returns a decoder for the path, or nullptr when
 * nothing matches. Two signatures are shared by several formats and need a second look: ISO media
 * files go by their brand, and TIFF headers are first offered to the RAW reader.
 */
#include "platform/imageio/codecs/ImageDecoderFactory.h"

#include <cstring>
#include <string_view>

#include "platform/imageio/codecs/GIFDecoder.h"
#include "platform/imageio/codecs/HEIFDecoder.h"
#include "platform/imageio/codecs/HEIFLibrary.h"
#include "platform/imageio/codecs/JPEGDecoder.h"
#include "platform/imageio/codecs/PNGDecoder.h"
#include "platform/imageio/codecs/RAWDecoder.h"
#include "platform/imageio/codecs/TIFFDecoder.h"
#include "platform/imageio/codecs/WebPDecoder.h"

namespace platform::codecs {
namespace {

// Called only once HEIFLibrary::get() has answered the libraries.
const HEIFLibrary& heif() {
  return HEIFLibrary::loaded();
}

// A head too short to hold the signature at that offset does not match, so short and empty files
// need no check of their own: "WEBP" at offset 8 takes at least 12 bytes.
bool startsWith(const Bytes& head, size_t offset, std::string_view magic) {
  return head.size() >= offset + magic.size() &&
         std::memcmp(head.data() + offset, magic.data(), magic.size()) == 0;
}

std::shared_ptr<const ImageDecoder> rawDecoder(const std::string& path, std::string_view canon) {
  std::optional<std::string> identifier = RAWDecoder::identify(path, canon);
  if (!identifier)
    return nullptr;
  return std::make_shared<RAWDecoder>(path, std::move(*identifier));
}

std::shared_ptr<const ImageDecoder> isoMediaDecoder(const std::string& path, const Bytes& head) {
  // The main brand follows the 4-byte box size and "ftyp", hence offset 8. This test comes first
  // so that such files do not load the HEIF libraries.
  if (startsWith(head, 8, "crx "))
    return rawDecoder(path, "cr3");
  if (!HEIFLibrary::get())
    return nullptr;
  // libheif takes the size as an int; the cap of 1 MiB keeps the conversion in range however long
  // the head is.
  const int size = int(std::min<size_t>(head.size(), 1 << 20));
  const heif_filetype_result kind = heif().heif_check_filetype(head.data(), size);
  // An undecided answer, which libheif gives when the head is too short to tell, passes as a HEIF
  // file.
  if (kind == heif_filetype_no || kind == heif_filetype_yes_unsupported)
    return nullptr;
  const heif_brand2 brand = heif().heif_read_main_brand(head.data(), size);
  // Stands for every accepted file whose main brand is not one of those below.
  const char* identifier = "public.heif";
  if (brand == heif_fourcc('h', 'e', 'i', 'c') || brand == heif_fourcc('h', 'e', 'i', 'x'))
    identifier = "public.heic";
  else if (brand == heif_fourcc('h', 'e', 'v', 'c') || brand == heif_fourcc('h', 'e', 'v', 'x'))
    identifier = "public.heics";
  else if (brand == heif_fourcc('a', 'v', 'i', 'f') || brand == heif_fourcc('a', 'v', 'i', 's'))
    identifier = "public.avif";
  return std::make_shared<HEIFDecoder>(path, identifier);
}

}  // namespace

std::shared_ptr<const ImageDecoder> ImageDecoderFactory::create(const std::string& path,
                                                                const Bytes& head) {
  if (startsWith(head, 0, "\xFF\xD8\xFF"))
    return std::make_shared<JPEGDecoder>(path);
  if (startsWith(head, 0, "\x89PNG\r\n\x1A\n"))
    return std::make_shared<PNGDecoder>(path);
  if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a"))
    return std::make_shared<GIFDecoder>(path);
  if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP"))
    return std::make_shared<WebPDecoder>(path);
  if (startsWith(head, 4, "ftyp"))
    return isoMediaDecoder(path, head);
  // These signatures contain a zero byte, so their length is given; a plain literal would end at
  // the zero and match on too little.
  if (startsWith(head, 0, std::string_view("II*\0", 4)) ||
      startsWith(head, 0, std::string_view("MM\0*", 4))) {
    // Most camera RAW formats are TIFF inside; LibRaw tells them from plain TIFF pictures.
    if (auto raw = rawDecoder(path, "cr2"))
      return raw;
    // Reached when the RAW reader does not identify the file. Trying TIFF first would claim every
    // TIFF-based RAW file as a plain picture.
    return std::make_shared<TIFFDecoder>(path);
  }
  // RAW formats with magic of their own.
  if (startsWith(head, 0, std::string_view("II\x1A\0\0\0HEAPCCDR", 14)))
    return rawDecoder(path, "crw");
  if (startsWith(head, 0, "FUJIFILMCCD-RAW") || startsWith(head, 0, "IIRO") ||
      startsWith(head, 0, "IIRS") || startsWith(head, 0, "MMOR") ||
      startsWith(head, 0, std::string_view("IIU\0", 4)) ||
      startsWith(head, 0, std::string_view("\0MRM", 4)) || startsWith(head, 0, "FOVb"))
    return rawDecoder(path, "");
  return nullptr;
}

}  // namespace platform::codecs
