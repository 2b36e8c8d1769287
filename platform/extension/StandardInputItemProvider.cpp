#include "platform/extension/StandardInputItemProvider.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/PosixFile.h"
#include "platform/extension/PictureFileItemProvider.h"
#include "platform/foundation/ItemLock.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/types/UTType.h"
#include "platform/ui/UIApplication.h"

namespace platform {

namespace {
// The largest camera files are a few hundred megabytes; a stream beyond this is not a picture.
constexpr size_t kMaxInputBytes = size_t(1) << 30;
// Enough for every signature the image sources know, so that what is no picture stops here
// instead of being read to its end.
constexpr size_t kSignatureBytes = size_t(1) << 20;

NSErrorPtr notShared(const std::string& reason) {
  return NSError::make(NSCocoaErrorDomain, NSFileReadCorruptFileError, reason);
}

}  // namespace

// The saved file and its lock. Any thread: its mutex orders the file's creation against its
// removal, so an interrupt never leaves a file made after it.
class StandardInputItemProvider::SavedFile {
 public:
  // Makes a new locked "stdin-<UUID>" file in `folder`; false (with the reason) once removed for
  // good.
  bool create(const std::string& folder, NSErrorPtr& error) {
    std::lock_guard lock(m_lock);
    if (m_gone) {
      error = notShared("Interrupted");
      return false;
    }
    m_file = ItemLock::create(folder, "stdin-", ItemLock::Kind::File, &error);
    if (!m_file)
      return false;
    m_path = m_file->path();
    return true;
  }
  const std::string& path() const { return m_path; }
  int fd() const { return m_file ? m_file->fileDescriptor() : -1; }
  // Removes the file and releases its lock.
  void remove() {
    std::lock_guard lock(m_lock);
    unlinkLocked();
    m_file.reset();
  }
  // For an interrupted program: removes the file and makes none afterwards. The descriptor stays
  // open, as the streaming thread may still write to it until the program exits.
  void removeForGood() {
    std::lock_guard lock(m_lock);
    m_gone = true;
    unlinkLocked();
  }

 private:
  void unlinkLocked() {
    // A file that cannot be removed now stays locked by nobody, so the next run's sweep takes it.
    if (!m_path.empty())
      (void)NSFileManager::defaultManager()->removeItemAtPath(m_path);
    m_path.clear();
  }

  std::mutex m_lock;
  std::string m_path;            // guarded by m_lock; empty when there is no file
  std::optional<ItemLock> m_file;  // guarded by m_lock; written only under it, read by the one streaming thread
  bool m_gone = false;           // guarded by m_lock
};

StandardInputItemProvider::StandardInputItemProvider(int fd)
    : m_fd(fd), m_saved(std::make_shared<SavedFile>()) {
  UIApplication::sharedApplication()->addInterruptHandler([saved = m_saved] { saved->removeForGood(); });
}

StandardInputItemProvider::~StandardInputItemProvider() {
  m_saved->remove();
}

std::vector<std::string> StandardInputItemProvider::registeredTypeIdentifiers() const {
  return {std::string(kUTTypeImage)};
}

NSErrorPtr StandardInputItemProvider::streamInput(const NSURL& file) {
  uint8_t buffer[1 << 16];
  size_t total = 0;
  bool sniffed = false;
  for (;;) {
    const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return NSError::posix(errno, "standard input");
    if (count > 0) {
      total += static_cast<size_t>(count);
      if (total > kMaxInputBytes)
        return notShared("More than 1 GiB: not a picture");
      if (const int code = PosixFile::writeAll(m_saved->fd(), buffer, static_cast<size_t>(count)))
        return NSError::posix(code, file.path());
    }
    if (!sniffed && (total >= kSignatureBytes || count == 0)) {
      if (total == 0)
        return notShared("Nothing was piped in");
      sniffed = true;
      // The same test as for a file named by its path: bytes that only start like a picture
      // are no picture, whichever way they arrive.
      if (!PictureFileItemProvider::pictureType(file))
        return notShared("Not a picture");
    }
    if (count == 0)
      return nullptr;
  }
}

std::pair<std::optional<NSURL>, NSErrorPtr> StandardInputItemProvider::savedInput() {
  std::lock_guard lock(m_lock);
  if (m_read)
    return {m_file, m_error};
  m_read = true;
  const auto folder = NSFileManager::defaultManager()->temporaryDirectory(&m_error);
  if (!folder)
    return {m_file, m_error};
  if (!m_saved->create(folder->path(), m_error))
    return {m_file, m_error};
  const NSURL file = NSURL::fileURLWithPath(m_saved->path());
  m_error = streamInput(file);
  if (m_error)
    m_saved->remove();
  else
    m_file = file;
  return {m_file, m_error};
}

void StandardInputItemProvider::loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                                          LoadItemCompletion completion) {
  // The provider, and with it its file, stays while the job reads it; the caller's reference
  // alone decides how long it lives once the job has answered.
  runLoad([self = shared_from_this(), completion = std::move(completion)]() mutable {
    auto [file, error] = self->savedInput();
    if (!file) {
      self.reset();
      std::move(completion)(Item(), error);
      return;
    }
    auto [picture, decodeError] = PictureFileItemProvider::decodePicture(*file);
    self.reset();
    std::move(completion)(picture ? Item(picture) : Item(), decodeError);
  });
}

void StandardInputItemProvider::loadInPlaceFileRepresentationForTypeIdentifier(
    const std::string& type, LoadInPlaceCompletion completion) {
  runLoad([self = shared_from_this(), completion = std::move(completion)]() mutable {
    auto [file, error] = self->savedInput();
    self.reset();
    std::move(completion)(file, false, error);
  });
}

}  // namespace platform
