/*
 * Turns one bitmap into a JPEG file in three steps: create checks the request, add stores the
 * image with its quality, and finalize encodes and writes. The steps share state only through the
 * destination object. Finalizing before an image is added returns false and leaves the destination
 * usable.
 */
#include "platform/imageio/CGImageDestination.h"

#include "platform/base/PosixFile.h"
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
  // A quality given for the image wins over the destination's, which itself falls back to 0.75.
  destination->m_imageQuality = qualityOption(properties, destination->m_quality);
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& destination) {
  if (!destination || destination->m_finalized || !destination->m_image)
    return false;
  // Set before encoding, so a failed encode or write also uses up the destination.
  destination->m_finalized = true;
  const std::optional<Bytes> jpeg =
      codecs::JPEGEncoder::encode(*destination->m_image, destination->m_imageQuality);
  // Lets go of the bitmap before the file is written.
  destination->m_image = nullptr;
  // Written beside the target and renamed over it, so a reader never meets half a file.
  return jpeg && PosixFile::writeFileAtomically(destination->m_url.path(), jpeg->data(), jpeg->size(), 0644) == 0;
}

}  // namespace platform
