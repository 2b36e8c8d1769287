// lumetra-split-tone: split-tones a picture with the common library's filter and writes a JPEG.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/SplitToningFilter.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CVPixelBuffer.h"
#include "platform/imageio/CGImageDestination.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/types/UTType.h"

namespace {

// Arguments are all checked before the picture is opened: an option becomes a filter input and a
// number held to the range the filter itself declares. The picture is then decoded, repacked as a
// BGRA buffer, given to the filter, rendered into a second buffer of the same size and repacked as
// RGB for the JPEG. The picture's colour space, or sRGB if it has none, goes to the rendered
// buffer, the context's output and the JPEG alike, so that the numbers keep their meaning. Helpers
// print the message and return the exit status, which main passes on.
constexpr double kQuality = 0.95;

// The options, each setting one input of the filter.
struct Option {
  // Compared whole with the argument, so neither --balance=0.7 nor a shortened name matches.
  const char* name;
  // Serves twice, to look up the range in rangeOf and to set the value on the filter, so
  // customAttributes must describe it.
  const char* input;
};
// A new row is parsed, range-checked and set with no further code; only the help text has to be
// extended by hand.
constexpr Option kOptions[] = {
    {"--highlights-hue", "inputHighlightsHue"}, {"--highlights-sat", "inputHighlightsSat"},
    {"--highlights-luma", "inputHighlightsLuma"}, {"--shadows-hue", "inputShadowsHue"},
    {"--shadows-sat", "inputShadowsSat"},       {"--shadows-luma", "inputShadowsLuma"},
    {"--overall-hue", "inputOverallHue"},       {"--overall-sat", "inputOverallSat"},
    {"--overall-luma", "inputOverallLuma"},     {"--balance", "inputHSBalance"},
};

// The ranges in this text are typed in, while the parser takes its limits from rangeOf, so a
// change in the filter's ranges has to be carried over here.
void printUsage(FILE* out) {
  std::fprintf(out,
               "Usage: lumetra-split-tone [OPTIONS] INPUT OUTPUT.jpg\n"
               "\n"
               "Tints the shadows, the highlights and the whole of the picture INPUT and writes the\n"
               "result to OUTPUT.jpg as a JPEG at quality 0.95, in the picture's own colour space.\n"
               "Pixels are written as stored (orientation and other metadata are not kept); a\n"
               "transparent picture is written over black.\n"
               "\n"
               "  --shadows-hue H      hue of the shadow tint, 0 to 1 (0 red, 1/3 green, 2/3 blue)\n"
               "  --shadows-sat S      strength of the shadow tint, 0 to 1\n"
               "  --shadows-luma L     brightness change of the shadows, -1 to 1\n"
               "  --highlights-hue H, --highlights-sat S, --highlights-luma L\n"
               "                       the same for the highlights\n"
               "  --overall-hue H, --overall-sat S, --overall-luma L\n"
               "                       the same for the whole picture\n"
               "  --balance B          share of highlights against shadows, 0 to 1 (default 0.5)\n"
               "  --help               show this text\n"
               "\n"
               "Every setting is 0 by default: without a tint the picture is written unchanged.\n"
               "Exit status: 0 written, 1 the picture could not be read, toned or written,\n"
               "2 usage error.\n");
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "lumetra-split-tone: %s\nTry 'lumetra-split-tone --help' for more information.\n",
               message.c_str());
  return 2;
}

// For trouble with the files or the filter once the arguments are accepted; usageError covers the
// arguments themselves.
int failure(const std::string& message) {
  std::fprintf(stderr, "lumetra-split-tone: %s\n", message.c_str());
  return 1;
}

// Takes the text only if strtod uses all of it: "0.5" passes, while "", "0.5x" and "1e999" do not.
// The finite check matters because strtod also reads "nan", which would slip through the caller's
// range test, as both comparisons with it are false.
bool parseNumber(const char* text, double& number) {
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an older error would otherwise
  // count against this number.
  errno = 0;
  number = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(number);
}

// The input's range, from the filter's own description of it.
std::pair<double, double> rangeOf(const std::string& input) {
  const platform::Value attributes(lumetra::SplitToningFilter::customAttributes());
  const platform::Value& entry = attributes[platform::Value(input)];
  // The limits leave as plain doubles, so nothing refers to the local attributes after the return.
  return {entry[platform::Value(platform::kCIAttributeMin)].realValue(),
          entry[platform::Value(platform::kCIAttributeMax)].realValue()};
}

// The decoded picture in a BGRA buffer tagged with its colour space: alpha premultiplied, as
// both the decoder and the buffer keep it.
platform::CVPixelBufferRef bufferOfImage(const platform::CGImageRef& image) {
  platform::CFAttributeDictionary attributes;
  if (image->colorSpace())
    attributes[platform::kCVImageBufferCGColorSpaceKey] = image->colorSpace();
  platform::CVPixelBufferRef buffer;
  if (platform::CVPixelBufferCreate(platform::kCFAllocatorDefault, image->width(), image->height(),
                                    platform::kCVPixelFormatType_32BGRA, &attributes,
                                    &buffer) != platform::kCVReturnSuccess)
    return nullptr;
  const auto pixels = image->data();
  // The loop below reads whole rows without further checks, so short data has to be refused first.
  if (pixels.size() < image->height() * image->bytesPerRow())
    return nullptr;
  const size_t step = image->bytesPerPixel();
  for (size_t y = 0; y < image->height(); ++y) {
    // Image and buffer each have their own row length, which may include padding, so row starts
    // are computed afresh instead of running on from the last pixel.
    const uint8_t* from = pixels.data() + y * image->bytesPerRow();
    uint8_t* to = buffer->baseAddress() + y * buffer->bytesPerRow();
    for (size_t x = 0; x < image->width(); ++x, from += step, to += 4) {
      // Red and blue change places: a pixel stored as 200, 100, 50 becomes 50, 100, 200, followed
      // by its alpha.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      // Without alpha the fourth byte is not read, since in a three-byte pixel it would belong to
      // the next one; 255 marks the pixel opaque.
      to[3] = image->hasAlpha() ? from[3] : 255;
    }
  }
  return buffer;
}

// The buffer's colour values as an opaque bitmap; premultiplied values are the picture over black.
platform::CGImageRef imageOfBuffer(const platform::CVPixelBufferRef& buffer,
                                   platform::CGColorSpaceRef colorSpace) {
  // Rows are packed with no padding, three bytes a pixel, so the target pointer simply runs on
  // while the source restarts at each row.
  platform::Bytes pixels(buffer->width() * buffer->height() * 3);
  uint8_t* to = pixels.data();
  for (size_t y = 0; y < buffer->height(); ++y) {
    const uint8_t* from = buffer->baseAddress() + y * buffer->bytesPerRow();
    for (size_t x = 0; x < buffer->width(); ++x, from += 4, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return platform::CGImage::create(buffer->width(), buffer->height(),
                                   platform::CGImage::PixelFormat::RGB8, std::move(pixels),
                                   std::move(colorSpace));
}

}  // namespace

int main(int argc, char** argv) {
  // Kept in command-line order until the filter exists.
  std::vector<std::pair<std::string, double>> settings;
  const char* paths[2] = {nullptr, nullptr};
  int pathCount = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Arguments are handled from left to right, so an unknown option ahead of --help still ends in
    // a usage error.
    if (!optionsEnded && argument == "--help") {
      printUsage(stdout);
      return 0;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is taken as a path, and after "--" so is everything else.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      const Option* option = nullptr;
      for (const Option& candidate : kOptions) {
        if (argument == candidate.name)
          option = &candidate;
      }
      if (option == nullptr)
        return usageError("unknown option " + argument);
      const auto [minimum, maximum] = rangeOf(option->input);
      double number = 0;
      // The value is consumed here whatever it looks like, so the "-0.5" in "--shadows-luma -0.5"
      // is not mistaken for an option. The count is tested first to keep argv[++i] within the
      // arguments.
      if (i + 1 >= argc || !parseNumber(argv[++i], number) || number < minimum || number > maximum) {
        // to_string gives six decimals, cut here to four characters: -1 and 1 read as "-1.0" and
        // "1.00".
        return usageError(argument + " needs a number from " + std::to_string(minimum).substr(0, 4) +
                          " to " + std::to_string(maximum).substr(0, 4));
      }
      settings.emplace_back(option->input, number);
      continue;
    }
    if (pathCount == 2)
      return usageError("too many arguments");
    paths[pathCount++] = argv[i];
  }
  if (pathCount != 2)
    return usageError("INPUT and OUTPUT are needed");

  // The image source answers nothing without a reason; the file system says why it cannot be read.
  if (::access(paths[0], R_OK) != 0)
    return failure(std::string("cannot open ") + paths[0] + ": " + std::strerror(errno));
  const auto source = platform::CGImageSourceCreateWithURL(platform::NSURL::fileURLWithPath(paths[0]));
  if (!source)
    return failure(std::string("cannot open ") + paths[0]);
  // Asked before decoding so that an oversized picture gets its own message instead of the general
  // one below.
  if (platform::CGImageSourceIsTooLargeToDecodeAtIndex(source, 0))
    return failure(std::string(paths[0]) + " is too large to decode");
  const platform::CGImageRef picture = platform::CGImageSourceCreateImageAtIndex(source, 0);
  // bufferOfImage dereferences its image, so a failed decode must not reach it.
  const platform::CVPixelBufferRef input = picture ? bufferOfImage(picture) : nullptr;
  if (!input)
    return failure(std::string("cannot decode ") + paths[0]);

  lumetra::SplitToningFilter filter;
  // Defaults go in before the settings, which they would otherwise overwrite.
  filter.setDefaults();
  const platform::CIImageRef image = platform::CIImage::imageWithCVPixelBuffer(input);
  filter.setValue(image, platform::kCIInputImageKey);
  // Decoded pixels reach the filter as linear light.
  filter.setValue(platform::Value::integer(0), "inputImageIsGammaCorrected");
  bool tinted = false;
  for (const auto& [key, number] : settings) {
    filter.setValue(platform::Value::real(number), key);
    // Balance only divides the effect between shadows and highlights, so a run with just --balance
    // 0.7 does not count as tinted.
    tinted = tinted || (key != "inputHSBalance" && number != 0);
  }
  const platform::CIImageRef output = filter.outputImage();
  // Getting the input image itself back is fine when no tint was asked for; with one, it would
  // mean writing an untoned picture and reporting success.
  if (!output || (tinted && output == image))
    return failure("the split-toning kernel is not available on this system");

  const platform::CGColorSpaceRef colorSpace =
      picture->colorSpace() ? picture->colorSpace() : platform::CGColorSpace::sRGB();
  platform::CVPixelBufferRef result;
  platform::CFAttributeDictionary attributes = {{platform::kCVImageBufferCGColorSpaceKey, colorSpace}};
  if (platform::CVPixelBufferCreate(platform::kCFAllocatorDefault, picture->width(), picture->height(),
                                    platform::kCVPixelFormatType_32BGRA, &attributes,
                                    &result) != platform::kCVReturnSuccess)
    return failure(std::string(paths[0]) + " is too large to tone");
  const auto context = platform::CIContext::contextWithOptions(
      {{platform::kCIContextOutputColorSpace, colorSpace}});
  // Fills result, which imageOfBuffer reads below, so the order matters.
  context->render(output, result);

  platform::ValueDictionary properties;
  properties[platform::Value(platform::kCGImageDestinationLossyCompressionQuality)] =
      platform::Value::real(kQuality);
  const platform::Value quality(std::move(properties));
  const auto destination = platform::CGImageDestinationCreateWithURL(
      platform::NSURL::fileURLWithPath(paths[1]), platform::kUTTypeJPEG, 1, quality);
  platform::CGImageDestinationAddImage(destination, imageOfBuffer(result, colorSpace), quality);
  // The outcome of the write is judged here alone, after the one announced image has been added.
  if (!platform::CGImageDestinationFinalize(destination))
    return failure(std::string("cannot write ") + paths[1]);
  return 0;
}
