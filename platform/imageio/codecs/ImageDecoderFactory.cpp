#include "platform/imageio/codecs/ImageDecoderFactory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/imageio/codecs/GIFDecoder.h"
#include "platform/imageio/codecs/HEIFDecoder.h"
#include "platform/imageio/codecs/JPEGDecoder.h"
#include "platform/imageio/codecs/PNGDecoder.h"
#include "platform/imageio/codecs/RAWDecoder.h"
#include "platform/imageio/codecs/TIFFDecoder.h"
#include "platform/imageio/codecs/WebPDecoder.h"

namespace platform::codecs {
namespace {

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

uint64_t bigEndian(const Bytes& head, size_t offset, size_t length) {
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i)
    value = value << 8 | head[offset + i];
  return value;
}

// The brands of the file-type box that opens an ISO media file, as far as `head` holds them:
// the major brand first, then the compatible ones. Empty for a box too short to name one.
std::vector<std::string_view> brandsOf(const Bytes& head) {
  std::vector<std::string_view> brands;
  if (head.size() < 16)
    return brands;
  uint64_t boxSize = bigEndian(head, 0, 4);
  size_t start = 8;
  if (boxSize == 1) {  // the size follows the type, in 64 bits
    boxSize = bigEndian(head, 8, 8);
    start = 16;
  } else if (boxSize == 0) {  // the box runs to the end of the file
    boxSize = UINT64_MAX;
  }
  // The major brand, the minor version, then the compatible brands to the end of the box.
  if (boxSize < start + 8)
    return brands;
  const size_t end = size_t(std::min<uint64_t>(boxSize, head.size()));
  const auto brandAt = [&head](size_t offset) {
    return std::string_view(reinterpret_cast<const char*>(head.data()) + offset, 4);
  };
  if (start + 4 <= end)
    brands.push_back(brandAt(start));
  for (size_t offset = start + 8; offset + 4 <= end; offset += 4)
    brands.push_back(brandAt(offset));
  return brands;
}

// The type of a HEIF picture told by its brands, without the library that decodes it: a file
// that names a brand of still pictures among its brands holds one. The major brand says how it
// is coded; a generic one leaves that to the compatible brands.
std::optional<std::string> heifTypeIdentifier(const Bytes& head) {
  const std::vector<std::string_view> brands = brandsOf(head);
  const auto names = [&brands](std::initializer_list<std::string_view> wanted, size_t from) {
    return std::any_of(brands.begin() + std::ptrdiff_t(std::min(from, brands.size())), brands.end(),
                       [&wanted](std::string_view brand) {
                         return std::find(wanted.begin(), wanted.end(), brand) != wanted.end();
                       });
  };
  if (!names({"mif1", "heic", "heix", "avif"}, 0))
    return std::nullopt;
  const std::string_view major = brands.front();
  if (major == "heic" || major == "heix")
    return "public.heic";
  if (major == "hevc" || major == "hevx")
    return "public.heics";
  if (major == "avif" || major == "avis")
    return "public.avif";
  if (names({"avif"}, 1))
    return "public.avif";
  if (names({"heic", "heix"}, 1))
    return "public.heic";
  return "public.heif";
}

std::shared_ptr<const ImageDecoder> isoMediaDecoder(const std::string& path, const Bytes& head) {
  if (startsWith(head, 8, "crx "))
    return rawDecoder(path, "cr3");
  std::optional<std::string> type = heifTypeIdentifier(head);
  if (!type)
    return nullptr;
  return std::make_shared<HEIFDecoder>(path, std::move(*type));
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
