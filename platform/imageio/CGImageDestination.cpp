#include "platform/imageio/CGImageDestination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/WriteAll.h"
#include "platform/imageio/codecs/JPEGEncoder.h"
#include "platform/types/UTType.h"

namespace platform {
namespace {

// What the platform uses when no quality is given.
constexpr double kDefaultQuality = 0.75;

double qualityOption(const Value& options, double fallback) {
  return options[Value(kCGImageDestinationLossyCompressionQuality)].numberIfPresent().value_or(
      fallback);
}

// Writes beside the target and renames over it, so a reader never meets half a file.
bool replaceFile(const std::string& path, const Bytes& bytes) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool written = writeAll(fd, bytes.data(), bytes.size()) && fchmod(fd, 0644) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && closed && std::rename(temporary.c_str(), path.c_str()) == 0)
    return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

CGImageDestinationRef CGImageDestinationCreateWithURL(const NSURL& url, std::string_view type,
                                                      size_t count, const Value& options) {
  if (!url.isFileURL() || count != 1 || !UTTypeConformsTo(type, kUTTypeJPEG))
    return nullptr;
  return std::make_shared<CGImageDestination>(url, qualityOption(options, kDefaultQuality));
}

void CGImageDestinationAddImage(const CGImageDestinationRef& destination, const CGImageRef& image,
                                const Value& properties) {
  if (!destination || !image || destination->m_image || destination->m_finalized)
    return;
  destination->m_image = image;
  destination->m_imageQuality = qualityOption(properties, destination->m_quality);
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& destination) {
  if (!destination || destination->m_finalized || !destination->m_image)
    return false;
  destination->m_finalized = true;
  const std::optional<Bytes> jpeg =
      codecs::JPEGEncoder::encode(*destination->m_image, destination->m_imageQuality);
  destination->m_image = nullptr;
  return jpeg && replaceFile(destination->m_url.path(), *jpeg);
}

}  // namespace platform
