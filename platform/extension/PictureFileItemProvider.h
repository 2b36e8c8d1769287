#pragma once

#include "platform/extension/NSItemProvider.h"

namespace platform {

// A picture file the user shared: delivered in place as the file itself, or as an in-memory
// picture decoded from it. A file that cannot be read as a picture (missing, unreadable, a FIFO or
// a device offered as one) fails every load with `failure` and hands out no URL, so the attachment
// ends as a failed item with its reason instead of a hang.
class PictureFileItemProvider final : public NSItemProvider {
 public:
  PictureFileItemProvider(NSURL file, std::string typeIdentifier, NSErrorPtr failure = nullptr)
      : m_file(std::move(file)), m_type(std::move(typeIdentifier)), m_failure(std::move(failure)) {}

  std::vector<std::string> registeredTypeIdentifiers() const override { return {m_type}; }
  void loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                 LoadItemCompletion completion) override;
  void loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                      LoadInPlaceCompletion completion) override;

  // Decodes `file` into an in-memory picture that keeps the file's orientation; an error when the
  // file holds no picture, one too large to decode, or one whose decoder this system lacks.
  static std::pair<std::shared_ptr<UIImage>, NSErrorPtr> decodePicture(const NSURL& file);
  // The type of picture `file` holds: its signature names one and its header shows at least one
  // image, or the picture's decoder is missing here (still a picture, shared whole or failed for
  // that reason). Nothing for what only starts like a picture. Reads the header alone.
  static std::optional<std::string> pictureType(const NSURL& file);

 private:
  const NSURL m_file;
  const std::string m_type;
  const NSErrorPtr m_failure;
};

}  // namespace platform
