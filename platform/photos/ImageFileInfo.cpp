#include "platform/photos/ImageFileInfo.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <exiv2/exiv2.hpp>

#include "platform/dispatch/DispatchOnce.h"
#include "platform/types/UTType.h"

namespace platform {

namespace {

struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
};

struct CloseFile {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, CloseFile>;

// ---- JPEG: libjpeg reads the markers up to the first scan, so a file cut before its pixels fails.

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}
void jpegIgnoreMessage(j_common_ptr) {}

// No object with a destructor may live in a frame that longjmp leaves.
std::optional<PixelSize> jpegSize(FILE* file) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  errors.base.output_message = jpegIgnoreMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  PixelSize size{info.image_width, info.image_height};
  jpeg_destroy_decompress(&info);
  return size;
}

// ---- PNG

[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

std::optional<PixelSize> pngSize(FILE* file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png)
    return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return std::nullopt;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  PixelSize size{png_get_image_width(png, info), png_get_image_height(png, info)};
  png_destroy_read_struct(&png, &info, nullptr);
  return size;
}

// ---- GIF

std::optional<PixelSize> gifSize(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif)
    return std::nullopt;
  PixelSize size{gif->SWidth, gif->SHeight};
  DGifCloseFile(gif, &error);
  return size;
}

// ---- WebP: every layout (lossy, lossless, extended) names its size in the first chunks.

std::optional<PixelSize> webpSize(FILE* file) {
  uint8_t head[4096];
  size_t length = std::fread(head, 1, sizeof head, file);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(head, length, &features) != VP8_STATUS_OK)
    return std::nullopt;
  return PixelSize{features.width, features.height};
}

// ---- TIFF

int tiffIgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::optional<PixelSize> tiffSize(const std::string& path) {
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                      TIFFOpenOptionsFree);
  if (!options)
    return std::nullopt;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffIgnoreMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffIgnoreMessage, nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpenExt(path.c_str(), "r", options.get()), TIFFClose);
  uint32_t width = 0;
  uint32_t height = 0;
  if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
    return std::nullopt;
  return PixelSize{width, height};
}

// ---- HEIF: libheif answers the size with the file's rotation already applied.

std::optional<PixelSize> heifSize(const std::string& path) {
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
    return std::nullopt;
  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
    return std::nullopt;
  PixelSize size{heif_image_handle_get_width(primary), heif_image_handle_get_height(primary)};
  heif_image_handle_release(primary);
  return size;
}

// ---- Camera RAW: LibRaw reads the maker's metadata; the pixels stay on disk.

void rawIgnoreDataError(void*, const char*, const int) {}
void rawIgnoreMemoryError(void*, const char*, const char*) {}

std::optional<PixelSize> rawSize(const std::string& path) {
  std::unique_ptr<libraw_data_t, void (*)(libraw_data_t*)> raw(libraw_init(0), libraw_close);
  if (!raw)
    return std::nullopt;
  libraw_set_dataerror_handler(raw.get(), rawIgnoreDataError, nullptr);
  libraw_set_memerror_handler(raw.get(), rawIgnoreMemoryError, nullptr);
  if (libraw_open_file(raw.get(), path.c_str()) != LIBRAW_SUCCESS)
    return std::nullopt;
  const libraw_image_sizes_t& sizes = raw->sizes;
  // Flips 5 and 6 turn the picture by a quarter.
  if (sizes.flip & 4)
    return PixelSize{sizes.height, sizes.width};
  return PixelSize{sizes.width, sizes.height};
}

// The orientation tag of formats whose readers leave rotation to the viewer; 1 (as stored) when
// there is none or the metadata cannot be read.
long exifOrientation(const std::string& path) {
  static DispatchOnceToken once;
  dispatchOnce(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();  // not safe to do lazily from several threads at once
  });
  try {
    auto image = Exiv2::ImageFactory::open(path, /*useCurl=*/false);
    if (!image.get())
      return 1;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    return tag != exif.end() && tag->count() > 0 ? tag->toLong() : 1;
  } catch (...) {
    // Broken metadata does not make a broken picture: the codec has read the pixels' header.
    return 1;
  }
}

PixelSize oriented(PixelSize size, long orientation) {
  // Orientations 5 to 8 store the picture turned by a quarter.
  return orientation >= 5 && orientation <= 8 ? PixelSize{size.height, size.width} : size;
}

// A format the library accepts: how to recognise it by its first bytes and how its codec reads its
// size. Readers get the file both by path and open, whichever their codec takes.
struct Format {
  std::string_view uniformTypeIdentifier;
  std::string_view preferredExtension;
  bool (*matches)(const uint8_t* head, size_t length);
  std::optional<PixelSize> (*readSize)(const std::string& path, FILE* file);
  // Whether the pixels are stored unturned and an orientation tag says how to show them.
  bool usesOrientationTag;
};

bool startsWith(const uint8_t* head, size_t length, std::string_view magic, size_t offset = 0) {
  return length >= offset + magic.size() && std::memcmp(head + offset, magic.data(), magic.size()) == 0;
}

heif_brand2 heifBrand(const uint8_t* head, size_t length) {
  if (length < 12 || heif_check_filetype(head, static_cast<int>(length)) != heif_filetype_yes_supported)
    return 0;
  return heif_read_main_brand(head, static_cast<int>(length));
}

bool isHEIC(heif_brand2 brand) {
  return brand == heif_fourcc_to_brand("heic") || brand == heif_fourcc_to_brand("heix");
}

using namespace std::string_view_literals;

const Format kFormats[] = {
    {kUTTypeJPEG, "jpg", [](const uint8_t* h, size_t n) { return startsWith(h, n, "\xFF\xD8\xFF"sv); },
     [](const std::string&, FILE* file) { return jpegSize(file); }, true},
    {kUTTypePNG, "png", [](const uint8_t* h, size_t n) { return startsWith(h, n, "\x89PNG\r\n\x1A\n"sv); },
     [](const std::string&, FILE* file) { return pngSize(file); }, true},
    {kUTTypeGIF, "gif",
     [](const uint8_t* h, size_t n) { return startsWith(h, n, "GIF87a"sv) || startsWith(h, n, "GIF89a"sv); },
     [](const std::string& path, FILE*) { return gifSize(path); }, false},
    {kUTTypeWebP, "webp",
     [](const uint8_t* h, size_t n) { return startsWith(h, n, "RIFF"sv) && startsWith(h, n, "WEBP"sv, 8); },
     [](const std::string&, FILE* file) { return webpSize(file); }, true},
    {kUTTypeTIFF, "tiff",
     [](const uint8_t* h, size_t n) {
       return startsWith(h, n, "II*\0"sv) || startsWith(h, n, "MM\0*"sv) || startsWith(h, n, "II+\0"sv) ||
              startsWith(h, n, "MM\0+"sv);
     },
     [](const std::string& path, FILE*) { return tiffSize(path); }, true},
    {kUTTypeHEIC, "heic", [](const uint8_t* h, size_t n) { return isHEIC(heifBrand(h, n)); },
     [](const std::string& path, FILE*) { return heifSize(path); }, false},
    {kUTTypeHEIF, "heif", [](const uint8_t* h, size_t n) { return heifBrand(h, n) != 0; },
     [](const std::string& path, FILE*) { return heifSize(path); }, false},
};

std::string lowercased(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace

std::optional<ImageFileInfo> ImageFileInfo::inspect(const std::string& path, std::string_view nameExtension) {
  ImageFileInfo info;
  std::optional<PixelSize> size;
  if (auto rawType = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, nameExtension,
                                                           kUTTypeRawImage)) {
    info.uniformTypeIdentifier = *rawType;
    info.preferredExtension = lowercased(nameExtension);
    size = rawSize(path);
  } else {
    FilePtr file(std::fopen(path.c_str(), "rbe"));
    if (!file)
      return std::nullopt;
    uint8_t head[64];
    size_t length = std::fread(head, 1, sizeof head, file.get());
    std::rewind(file.get());
    const Format* format = nullptr;
    for (const Format& candidate : kFormats) {
      if (candidate.matches(head, length)) {
        format = &candidate;
        break;
      }
    }
    if (!format)
      return std::nullopt;
    info.uniformTypeIdentifier = format->uniformTypeIdentifier;
    info.preferredExtension = format->preferredExtension;
    size = format->readSize(path, file.get());
    if (size && format->usesOrientationTag)
      size = oriented(*size, exifOrientation(path));
  }
  if (!size || size->width <= 0 || size->height <= 0)
    return std::nullopt;
  info.pixelWidth = size->width;
  info.pixelHeight = size->height;
  return info;
}

}  // namespace platform
