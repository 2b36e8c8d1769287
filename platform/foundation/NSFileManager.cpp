#include "platform/foundation/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/ItemLock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/UserPlaces.h"

namespace platform {

namespace {

bool fail(NSErrorPtr* error, int code, const std::string& context) {
  if (error)
    *error = NSError::posix(code, context);
  return false;
}

bool failWithText(NSErrorPtr* error, int code, const std::string& text) {
  if (error)
    *error = NSError::make("NSPOSIXErrorDomain", code, text);
  return false;
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

bool makeDirectories(const std::string& path, mode_t mode, NSErrorPtr* error) {
  if (path.empty())
    return fail(error, ENOENT, "cannot create a folder with no name");
  size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('/', end + 1);
    const std::string prefix = path.substr(0, end);
    if (prefix.empty() || prefix.back() == '/')
      continue;
    if (::mkdir(prefix.c_str(), mode) == 0)
      continue;
    const int code = errno;
    struct stat info;
    if (code == EEXIST && ::stat(prefix.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode))
        continue;
      return fail(error, ENOTDIR, "cannot create folder " + path + ": " + prefix + " is not a folder");
    }
    return fail(error, code, "cannot create folder " + prefix);
  }
  return true;
}

// Copies the rest of `source` into `destination`: a clone where the file system shares blocks,
// else a copy inside the kernel, else through a buffer.
bool copyBytes(int source, int destination, const std::string& sourcePath, NSErrorPtr* error) {
  if (::ioctl(destination, FICLONE, source) == 0)
    return true;
  bool copiedAny = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(source, nullptr, destination, nullptr, size_t(1) << 30, 0);
    if (n == 0)
      return true;
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (errno == EINTR)
      continue;
    // These mean the kernel cannot copy between these two files at all; it says so at once.
    const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
    if (!unsupported || copiedAny)
      return fail(error, errno, "cannot copy " + sourcePath);
    break;
  }
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(error, errno, "cannot read " + sourcePath);
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(destination, buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        return fail(error, w < 0 ? errno : EIO, "cannot write a copy of " + sourcePath);
      written += w;
    }
  }
}

// Gives the finished temporary file its name unless that name is taken by then.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // File systems without the no-replace rename still refuse to link over an existing name.
  if (::link(from.c_str(), to.c_str()) != 0)
    return false;
  ::unlink(from.c_str());
  return true;
}

// Removes the folder `name` in `parent` with everything in it, never following a link. Answers
// the first errno met, or 0.
int removeTree(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno;
  DIR* directory = ::fdopendir(fd);
  if (!directory) {
    const int code = errno;
    ::close(fd);
    return code;
  }
  int firstError = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..")
      continue;
    if (::unlinkat(fd, child.c_str(), 0) == 0)
      continue;
    const int code = errno == EISDIR ? removeTree(fd, child) : errno;
    if (code && !firstError)
      firstError = code;
  }
  ::closedir(directory);
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && !firstError)
    firstError = errno;
  return firstError;
}

bool requireFileURL(const NSURL& url, NSErrorPtr* error) {
  return url.isFileURL() || failWithText(error, EINVAL, url.absoluteString() + " is not a file URL");
}

}  // namespace

namespace {
std::mutex gDefaultManagerLock;
std::shared_ptr<NSFileManager>& defaultManagerSlot() {
  static NoDestructor<std::shared_ptr<NSFileManager>> slot(std::make_shared<NSFileManager>());
  return *slot;
}
}  // namespace

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
  std::lock_guard lock(gDefaultManagerLock);
  return defaultManagerSlot();
}

std::shared_ptr<NSFileManager> NSFileManager::setDefaultManager(std::shared_ptr<NSFileManager> manager) {
  std::lock_guard lock(gDefaultManagerLock);
  return std::exchange(defaultManagerSlot(), std::move(manager));
}

std::optional<NSURL> NSFileManager::temporaryDirectory(NSErrorPtr* error) {
  const std::string identifier = NSBundle::mainBundle()->bundleIdentifier();
  const std::optional<std::string> path = UserPlaces::privateTemporaryDirectory(identifier);
  if (!path) {
    fail(error, EINVAL, "no temporary folder for the bundle identifier \"" + identifier + "\"");
    return std::nullopt;
  }
  if (::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    fail(error, errno, "cannot create temporary folder " + *path);
    return std::nullopt;
  }
  struct stat info;
  if (::lstat(path->c_str(), &info) != 0) {
    fail(error, errno, "cannot inspect temporary folder " + *path);
    return std::nullopt;
  }
  std::string problem;
  int code = EACCES;
  if (S_ISLNK(info.st_mode)) {
    problem = "it is a symbolic link";
    code = ELOOP;
  } else if (!S_ISDIR(info.st_mode)) {
    problem = "it is not a folder";
    code = ENOTDIR;
  } else if (info.st_uid != ::geteuid()) {
    problem = "it belongs to another user";
  } else if (info.st_mode & 077) {
    problem = "it is open to other users";
  }
  if (!problem.empty()) {
    failWithText(error, code, "refusing temporary folder " + *path + ": " + problem);
    return std::nullopt;
  }
  return NSURL::fileURLWithPath(*path);
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                          NSErrorPtr* error) {
  if (withIntermediateDirectories)
    return makeDirectories(path, 0777, error);
  return ::mkdir(path.c_str(), 0777) == 0 || fail(error, errno, "cannot create folder " + path);
}

bool NSFileManager::createDirectoryAtURL(const NSURL& url, bool withIntermediateDirectories, NSErrorPtr* error) {
  return requireFileURL(url, error) && createDirectoryAtPath(url.path(), withIntermediateDirectories, error);
}

bool NSFileManager::copyItemAtPath(const std::string& source, const std::string& destination, NSErrorPtr* error) {
  struct stat sourceInfo;
  if (::stat(source.c_str(), &sourceInfo) != 0)
    return fail(error, errno, "cannot copy " + source);
  // Opening a FIFO or a device for reading can block or act on hardware: decide by type first.
  if (!S_ISREG(sourceInfo.st_mode)) {
    const bool folder = S_ISDIR(sourceInfo.st_mode);
    return failWithText(error, folder ? EISDIR : EINVAL,
                        "cannot copy " + source + ": " + (folder ? "it is a folder" : "it is not a regular file"));
  }
  struct stat existing;
  if (::lstat(destination.c_str(), &existing) == 0)
    return fail(error, EEXIST, "cannot copy to " + destination);

  const FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat opened;
  if (input.get() < 0)
    return fail(error, errno, "cannot read " + source);
  if (::fstat(input.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != sourceInfo.st_ino ||
      opened.st_dev != sourceInfo.st_dev)
    return failWithText(error, EAGAIN, "cannot copy " + source + ": it changed while being opened");

  NSErrorPtr notMade;
  const std::optional<ItemLock> temporary =
      ItemLock::create(stringByDeletingLastPathComponent(destination), std::string(kCopyInProgressPrefix),
                       ItemLock::Kind::File, &notMade);
  if (!temporary)
    return fail(error, static_cast<int>(notMade->code()), "cannot copy to " + destination);
  const int output = temporary->fileDescriptor();

  const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
  bool copied = copyBytes(input.get(), output, source, error);
  if (copied && (::fchmod(output, opened.st_mode & 0777) != 0 || ::futimens(output, times) != 0 ||
                 ::fsync(output) != 0))
    copied = fail(error, errno, "cannot finish the copy " + destination);
  if (copied && !renameWithoutReplacing(temporary->path(), destination))
    copied = fail(error, errno, "cannot copy to " + destination);
  if (!copied)
    ::unlink(temporary->path().c_str());
  return copied;
}

bool NSFileManager::copyItemAtURL(const NSURL& source, const NSURL& destination, NSErrorPtr* error) {
  return requireFileURL(source, error) && requireFileURL(destination, error) &&
         copyItemAtPath(source.path(), destination.path(), error);
}

bool NSFileManager::removeItemAtPath(const std::string& path, NSErrorPtr* error) {
  if (::unlink(path.c_str()) == 0)
    return true;
  if (errno != EISDIR)
    return fail(error, errno, "cannot remove " + path);
  const int code = removeTree(AT_FDCWD, path);
  return code == 0 || fail(error, code, "cannot remove " + path);
}

bool NSFileManager::removeItemAtURL(const NSURL& url, NSErrorPtr* error) {
  return requireFileURL(url, error) && removeItemAtPath(url.path(), error);
}

int NSFileManager::removeAbandonedItemsInDirectoryAtPath(const std::string& folder, std::string_view prefix) {
  const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0)
    return 0;
  // Names first: removing entries while the folder is read could skip some.
  std::vector<std::string> names;
  const int listingDescriptor = ::dup(directory.get());
  DIR* listing = listingDescriptor >= 0 ? ::fdopendir(listingDescriptor) : nullptr;
  if (!listing && listingDescriptor >= 0)
    ::close(listingDescriptor);
  if (listing) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != ".." && name.substr(0, prefix.size()) == prefix)
        names.emplace_back(name);
    }
    ::closedir(listing);
  }
  int removed = 0;
  for (const std::string& name : names) {
    // Removed while locked, so that a maker that is about to lock it finds it gone and makes another.
    const std::optional<ItemLock> lock = ItemLock::takeAbandoned(directory.get(), name);
    if (!lock)
      continue;
    const int code = lock->kind() == ItemLock::Kind::Directory
                         ? removeTree(directory.get(), name)
                         : (::unlinkat(directory.get(), name.c_str(), 0) == 0 ? 0 : errno);
    removed += code == 0 ? 1 : 0;
  }
  return removed;
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                                  NSErrorPtr* error) {
  DIR* directory = ::opendir(path.c_str());
  if (!directory) {
    fail(error, errno, "cannot list " + path);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  const int code = errno;
  ::closedir(directory);
  if (code != 0) {
    fail(error, code, "cannot list " + path);
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) {
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (isDirectory)
    *isDirectory = exists && S_ISDIR(info.st_mode);
  return exists;
}

std::optional<NSURL> NSFileManager::containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) {
  const std::vector<std::string> declared = NSBundle::mainBundle()->applicationGroupIdentifiers();
  if (groupIdentifier.empty() || std::find(declared.begin(), declared.end(), groupIdentifier) == declared.end())
    return std::nullopt;
  const std::optional<std::string> path = UserPlaces::appGroupContainer(groupIdentifier);
  if (!path || !makeDirectories(*path, 0700, nullptr))
    return std::nullopt;
  return NSURL::fileURLWithPath(*path);
}

}  // namespace platform
