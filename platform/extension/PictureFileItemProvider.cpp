/*
 * Serves one picture file as an attachment, either as its URL, as a decoded image or in place. The
 * type is found from the file's content when the provider is being set up, while decoding waits
 * until a load asks for it. Both loads go through the shared runLoad, and a failure given at
 * construction takes precedence over anything the file could deliver.
 */
#include "platform/extension/PictureFileItemProvider.h"

#include "platform/foundation/NSErrorCodes.h"
#include "platform/imageio/CGImageProperties.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/types/UTType.h"
#include "platform/ui/UIImage.h"

namespace platform {

// Exactly one half of the returned pair is set. The specific causes are tested before decoding,
// since a failed decode can only say "Not a picture".
std::pair<std::shared_ptr<UIImage>, NSErrorPtr> PictureFileItemProvider::decodePicture(const NSURL& file) {
  const auto source = CGImageSourceCreateWithURL(file);
  // Rendering needs the full-size bitmap: a picture past the decode limits is still a picture,
  // and the user is told it is too large rather than unreadable.
  if (CGImageSourceIsTooLargeToDecodeAtIndex(source, 0))
    return {nullptr, NSError::make(NSCocoaErrorDomain, NSFileReadTooLargeError, file.path() + ": the picture is too large to render")};
  if (NSErrorPtr unavailable = CGImageSourceCopyDecoderUnavailableError(source))
    return {nullptr, std::move(unavailable)};
  const CGImageRef image = source ? CGImageSourceCreateImageAtIndex(source, 0) : nullptr;
  if (!image)
    return {nullptr, NSError::make(NSCocoaErrorDomain, NSFileReadCorruptFileError, "Not a picture")};
  const Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
  const auto orientation = properties[Value(kCGImagePropertyOrientation)].numberIfPresent();
  // Orientation values 1 to 8 map directly to the enum, so 6 stays 6; a missing value, 0 or 9
  // means upright.
  const int number = orientation ? static_cast<int>(*orientation) : 1;
  const auto imageOrientation = number >= 1 && number <= 8 ? static_cast<UIImageOrientation>(number)
                                                          : UIImageOrientation::Up;
  return {std::make_shared<UIImage>(image, imageOrientation), nullptr};
}

std::optional<std::string> PictureFileItemProvider::pictureType(const NSURL& file) {
  const auto source = CGImageSourceCreateWithURL(file);
  const auto type = source ? CGImageSourceGetType(source) : std::nullopt;
  // A recognized format whose decoder is unavailable still counts as a picture even with no images
  // listed, so that loading it reports the missing decoder rather than the file being skipped.
  if (!type ||
      (CGImageSourceGetCount(source) == 0 && !CGImageSourceCopyDecoderUnavailableError(source)))
    return std::nullopt;
  return type;
}

void PictureFileItemProvider::loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                                        LoadItemCompletion completion) {
  // The work captures copies instead of the provider itself, which may be gone by the time the
  // load gets its turn.
  runLoad([file = m_file, failure = m_failure, wanted = type,
                                  offered = m_type, completion = std::move(completion)]() mutable {
    if (failure) {
      std::move(completion)(Item(), failure);
      return;
    }
    if (UTTypeConformsTo(wanted, kUTTypeURL)) {
      std::move(completion)(Item(file), nullptr);
      return;
    }
    // The offered type must be the same as or narrower than the wanted one: a JPEG satisfies a
    // request for any image, but not one for PNG.
    if (!UTTypeConformsTo(offered, wanted)) {
      std::move(completion)(Item(), NSError::make(NSItemProviderErrorDomain, NSItemProviderItemUnavailableError,
                                                  "The item cannot be delivered as " + wanted));
      return;
    }
    auto [picture, error] = decodePicture(file);
    std::move(completion)(picture ? Item(picture) : Item(), error);
  });
}

void PictureFileItemProvider::loadInPlaceFileRepresentationForTypeIdentifier(
    const std::string& type, LoadInPlaceCompletion completion) {
  // The true passed on success tells the receiver that this is the user's own file and not a copy
  // it may move or delete.
  runLoad([file = m_file, failure = m_failure,
                                  completion = std::move(completion)]() mutable {
    // A failing file is not handed out at all, so no import step ever opens it.
    if (failure)
      std::move(completion)(std::nullopt, false, failure);
    else
      std::move(completion)(file, true, nullptr);
  });
}

}  // namespace platform
