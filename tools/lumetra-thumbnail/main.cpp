// lumetra-thumbnail: writes the preview the import pipeline shows for a picture, as a JPEG.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline/Thumbnails.h"
#include "platform/imageio/CGImageDestination.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/types/UTType.h"

namespace {

// Turns the command line into a size, a fill flag and two paths, gets a preview for the first path
// and encodes it as JPEG to the second. Arguments are checked in full before an image is opened,
// so a usage error never reaches the output path. Messages about failures go to stderr, and the
// exit status tells a bad command line from a picture that could not be handled.
constexpr int64_t kDefaultSize = 900;
constexpr double kQuality = 0.95;

void printUsage(FILE* out) {
  std::fprintf(out,
               "Usage: lumetra-thumbnail [--size N] [--fill] INPUT OUTPUT.jpg\n"
               "\n"
               "Writes the preview that Lumetra's import shows for INPUT, as a JPEG at quality 0.95.\n"
               "\n"
               "  --size N   longest side of the preview in pixels (default %lld; 0: no limit)\n"
               "  --fill     make the shorter side at least N instead, to fill an N x N square\n"
               "  --help     show this text\n"
               "\n"
               "Exit status: 0 written, 1 no preview could be made or written, 2 usage error.\n",
               static_cast<long long>(kDefaultSize));
}

// Returns the exit status so that main can report and leave in one statement.
int usageError(const char* message) {
  std::fprintf(stderr, "lumetra-thumbnail: %s\n", message);
  printUsage(stderr);
  return 2;
}

// Leaves size unchanged on failure. The whole text must be a decimal number: "900" passes, while
// "900px" stops at 'p' and is refused, and an empty string fails because end never moves.
bool parseSize(const char* text, int64_t& size) {
  char* end = nullptr;
  // strtoll reports overflow through errno and does not reset it on success, so a stale value
  // would reject a good number.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1'000'000)
    return false;
  size = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t size = kDefaultSize;
  bool fill = false;
  const char* paths[2] = {nullptr, nullptr};
  int pathCount = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!optionsEnded && std::strcmp(argument, "--help") == 0) {
      printUsage(stdout);
      return 0;
    }
    if (!optionsEnded && std::strcmp(argument, "--fill") == 0) {
      fill = true;
    } else if (!optionsEnded && std::strcmp(argument, "--size") == 0) {
      // The bounds test must come first, since ++i then consumes the value and keeps the loop from
      // taking it as a path. If --size is repeated, the last one wins.
      if (i + 1 >= argc || !parseSize(argv[++i], size))
        return usageError("--size needs a whole number of pixels from 0 to 1000000");
    } else if (!optionsEnded && std::strcmp(argument, "--") == 0) {
      // Later arguments count as paths even with a leading dash, so "-- -a.jpg out.jpg" works. A
      // lone "-" is a path in either case.
      optionsEnded = true;
    } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
      return usageError((std::string("unknown option ") + argument).c_str());
    } else if (pathCount < 2) {
      paths[pathCount++] = argument;
    } else {
      return usageError("too many arguments");
    }
  }
  if (pathCount != 2)
    return usageError("INPUT and OUTPUT are needed");

  const auto input = platform::NSURL::fileURLWithPath(paths[0]);
  const std::shared_ptr<lumetra::NSCGImage> preview =
      lumetra::thumbnailImageForURL(input, size, fill);
  if (!preview || !preview->cgImage()) {
    // The source is opened again only to choose between the two messages; the exit status is 1
    // either way.
    const bool tooLarge = platform::CGImageSourceIsTooLargeToPreviewAtIndex(
        platform::CGImageSourceCreateWithURL(input), 0);
    std::fprintf(stderr,
                 tooLarge ? "lumetra-thumbnail: %s is too large to preview\n"
                          : "lumetra-thumbnail: no preview can be made of %s\n",
                 paths[0]);
    return 1;
  }

  platform::ValueDictionary properties;
  properties[platform::Value(platform::kCGImageDestinationLossyCompressionQuality)] =
      platform::Value::real(kQuality);
  const platform::Value quality(std::move(properties));
  // The count of 1 matches the single image added below.
  const auto destination = platform::CGImageDestinationCreateWithURL(
      platform::NSURL::fileURLWithPath(paths[1]), platform::kUTTypeJPEG, 1, quality);
  platform::CGImageDestinationAddImage(destination, preview->cgImage(), quality);
  // This result alone decides whether the run reports success once a preview exists.
  if (!platform::CGImageDestinationFinalize(destination)) {
    std::fprintf(stderr, "lumetra-thumbnail: cannot write %s\n", paths[1]);
    return 1;
  }
  return 0;
}
