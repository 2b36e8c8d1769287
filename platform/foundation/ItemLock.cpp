#include "platform/foundation/ItemLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/NSUUID.h"

namespace platform {

namespace {
// A fresh name collides, or is swept between being made and being locked, only by a rare chance;
// a few more names settle it.
constexpr int kAttempts = 4;

bool sameItem(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

std::optional<ItemLock> ItemLock::create(const std::string& folder, const std::string& prefix, Kind kind,
                                         NSErrorPtr* error) {
  int code = EAGAIN;
  std::string path;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    path = stringByAppendingPathComponent(folder, prefix + NSUUID().UUIDString());
    int fd;
    if (kind == Kind::Directory) {
      if (::mkdir(path.c_str(), 0700) != 0) {
        code = errno;
        if (code == EEXIST)
          continue;
        break;
      }
      fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    }
    if (fd < 0) {
      code = errno;
      // Gone or replaced before it could be opened: a sweep took it.
      if (code == EEXIST || code == ENOENT || code == ELOOP || code == ENOTDIR)
        continue;
      break;
    }
    // Not waiting: a sweep holding the lock is about to remove the entry. Once locked, a link
    // count above 0 says no sweep removed it between its making and its locking.
    FileDescriptor opened(fd);
    struct stat info;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    code = locked || errno == EWOULDBLOCK ? EAGAIN : errno;
    if (locked && ::fstat(fd, &info) == 0 && info.st_nlink > 0)
      return ItemLock(std::move(opened), path, kind);
    if (code != EAGAIN)
      break;
  }
  if (error)
    *error = NSError::posix(code, "cannot create " + path);
  return std::nullopt;
}

std::optional<ItemLock> ItemLock::takeAbandoned(int folderDescriptor, const std::string& name) {
  // Without blocking: a FIFO must not wait for a writer.
  FileDescriptor descriptor(::openat(folderDescriptor, name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const int fd = descriptor.get();
  if (fd < 0)
    return std::nullopt;
  struct stat opened, named;
  const bool usable = ::fstat(fd, &opened) == 0 && (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) &&
                      ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                      // The name may have moved on between the opening and the locking: a copy
                      // finished and renamed.
                      ::fstatat(folderDescriptor, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      sameItem(opened, named);
  if (!usable)
    return std::nullopt;
  return ItemLock(std::move(descriptor), std::string(), S_ISDIR(opened.st_mode) ? Kind::Directory : Kind::File);
}

}  // namespace platform
