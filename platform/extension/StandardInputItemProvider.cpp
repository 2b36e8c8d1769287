#include "platform/extension/StandardInputItemProvider.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/extension/PictureFileItemProvider.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/types/UTType.h"

namespace platform {

namespace {
// The largest camera files are a few hundred megabytes; a stream beyond this is not a picture.
constexpr size_t kMaxInputBytes = size_t(1) << 30;
}  // namespace

StandardInputItemProvider::~StandardInputItemProvider() {
  // A provider can outlive the shared file manager: the application object that holds it goes at
  // the program's exit, after function statics made later. A manager of its own is always there.
  if (m_file)
    NSFileManager().removeItemAtURL(*m_file);
}

std::vector<std::string> StandardInputItemProvider::registeredTypeIdentifiers() const {
  return {std::string(kUTTypeImage)};
}

std::pair<std::optional<NSURL>, NSErrorPtr> StandardInputItemProvider::savedInput() {
  std::lock_guard lock(m_lock);
  if (m_read)
    return {m_file, m_error};
  m_read = true;
  Bytes bytes;
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t count = read(m_fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      m_error = NSError::posix(errno, "standard input");
      return {m_file, m_error};
    }
    if (count == 0)
      break;
    if (bytes.size() + static_cast<size_t>(count) > kMaxInputBytes) {
      m_error = NSError::make("NSCocoaErrorDomain", 259, "standard input: more than 1 GiB, not a picture");
      return {m_file, m_error};
    }
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  if (bytes.empty()) {
    m_error = NSError::make("NSCocoaErrorDomain", 259, "standard input: nothing was piped in");
    return {m_file, m_error};
  }
  const auto folder = NSFileManager::defaultManager()->temporaryDirectory(&m_error);
  if (!folder)
    return {m_file, m_error};
  // Locked for the provider's life: a run that starts meanwhile must not sweep it away.
  m_fileLock = ItemLock::create(folder->path(), "stdin-", ItemLock::Kind::File, &m_error);
  if (!m_fileLock)
    return {m_file, m_error};
  const NSURL file = NSURL::fileURLWithPath(m_fileLock->path());
  if (!NSData::writeToURL(bytes, file, false)) {
    NSFileManager::defaultManager()->removeItemAtURL(file);
    m_error = NSError::make("NSCocoaErrorDomain", 642, file.path() + ": cannot be written");
    return {m_file, m_error};
  }
  m_file = file;
  return {m_file, m_error};
}

void StandardInputItemProvider::loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                                          LoadItemCompletion completion) {
  DispatchQueue::global()->async([this, completion = std::move(completion)]() mutable {
    auto [file, error] = savedInput();
    if (!file) {
      std::move(completion)(Item(), error);
      return;
    }
    auto [picture, decodeError] = PictureFileItemProvider::decodePicture(*file);
    std::move(completion)(picture ? Item(picture) : Item(), decodeError);
  });
}

void StandardInputItemProvider::loadInPlaceFileRepresentationForTypeIdentifier(
    const std::string& type, LoadInPlaceCompletion completion) {
  DispatchQueue::global()->async([this, completion = std::move(completion)]() mutable {
    auto [file, error] = savedInput();
    std::move(completion)(file, false, error);
  });
}

}  // namespace platform
