/*
 * Works on files and folders through Linux system calls and reports failures as errno values in
 * errors of the POSIX domain. The URL forms check for a file URL and hand over to the path forms.
 * A copy is built under a temporary name beside its destination and then goes through
 * moveItemAtPath, which refuses to replace anything, so the destination name appears only with
 * complete contents. Temporary items left behind can later be cleared by prefix. The default
 * manager is shared between threads and guarded by one mutex.
 */
#include "platform/foundation/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/FileDescriptor.h"
#include "platform/base/NoDestructor.h"
#include "platform/base/PosixFile.h"
#include "platform/foundation/ItemLock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/UserPlaces.h"

namespace platform {

namespace {

// Always returns false, so a caller can set the error and return in one expression; a null `error`
// drops the details but not the failure.
bool fail(NSErrorPtr* error, int code, const std::string& context) {
  if (error)
    *error = NSError::posix(code, context);
  return false;
}

bool failWithText(NSErrorPtr* error, int code, const std::string& text) {
  if (error)
    *error = NSError::make(NSPOSIXErrorDomain, code, text);
  return false;
}

bool makeDirectories(const std::string& path, mode_t mode, NSErrorPtr* error) {
  const int code = PosixFile::makeDirectories(path, mode);
  return code == 0 || fail(error, code, "cannot create folder " + path);
}

// Removes the folder `name` in `parent` with everything in it, never following a link. Answers
// the first errno met, or 0.
int removeTree(int parent, const std::string& name) {
  // The folder is opened relative to its parent's descriptor and its children are reached through
  // this one, so renaming a folder higher up during the walk cannot redirect the removal.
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
    // Unlinking first removes files and links alike, links without touching their targets; Linux
    // answers EISDIR for a folder, the one case that recurses. A failure does not stop the walk:
    // with one undeletable file among three, the other two still go and its errno is returned.
    if (::unlinkat(fd, child.c_str(), 0) == 0)
      continue;
    const int code = errno == EISDIR ? removeTree(fd, child) : errno;
    if (code && !firstError)
      firstError = code;
  }
  ::closedir(directory);
  // With something left inside, this fails with ENOTEMPTY, which must not hide the earlier cause.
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
// Call with gDefaultManagerLock held: the reference leads straight to the shared slot, which the
// two functions below read or replace.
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
  // lstat describes the entry itself; stat would report a link's target, and the link test below
  // could never match.
  if (::lstat(path->c_str(), &info) != 0) {
    fail(error, errno, "cannot inspect temporary folder " + *path);
    return std::nullopt;
  }
  std::string problem;
  // EACCES serves the last two cases, wrong owner and open permissions; the first two set a code
  // of their own. For example, mode 0750 & 077 is 050, so the folder is refused, while 0700 gives
  // 0 and passes.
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

bool NSFileManager::copyItemAtPath(const std::string& source, const std::string& destination, NSErrorPtr* error,
                                   CopyDurability durability) {
  struct stat sourceInfo;
  // stat follows links, so copying a link copies the file it points to.
  if (::stat(source.c_str(), &sourceInfo) != 0)
    return fail(error, errno, "cannot copy " + source);
  // Opening a FIFO or a device for reading can block or act on hardware: decide by type first.
  if (!S_ISREG(sourceInfo.st_mode)) {
    const bool folder = S_ISDIR(sourceInfo.st_mode);
    return failWithText(error, folder ? EISDIR : EINVAL,
                        "cannot copy " + source + ": " + (folder ? "it is a folder" : "it is not a regular file"));
  }
  struct stat existing;
  // lstat also finds a link whose target is gone, so such a name counts as taken. This early check
  // spares the copying; the final move is what guards against a file that appears meanwhile.
  if (::lstat(destination.c_str(), &existing) == 0)
    return fail(error, EEXIST, "cannot copy to " + destination);

  // The name may lead elsewhere since the stat: O_NONBLOCK keeps the open from waiting if a FIFO
  // is there now, and the device and inode numbers are then compared with the earlier ones.
  const FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat opened;
  if (input.get() < 0)
    return fail(error, errno, "cannot read " + source);
  if (::fstat(input.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != sourceInfo.st_ino ||
      opened.st_dev != sourceInfo.st_dev)
    return failWithText(error, EAGAIN, "cannot copy " + source + ": it changed while being opened");

  NSErrorPtr notMade;
  // Made in the destination's folder so that the last step can be a rename within one file system.
  const std::optional<ItemLock> temporary =
      ItemLock::create(stringByDeletingLastPathComponent(destination), std::string(kCopyInProgressPrefix),
                       ItemLock::Kind::File, &notMade);
  if (!temporary)
    return fail(error, static_cast<int>(notMade->code()), "cannot copy to " + destination);
  const int output = temporary->fileDescriptor();

  const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
  bool copied = true;
  if (const int code = PosixFile::copyContents(input.get(), output))
    copied = fail(error, code, "cannot copy " + source);
  // Times are set after the contents, since writing changes them, and the flush comes last so that
  // it covers mode and times too. The mask drops the set-id and sticky bits: 04755 becomes 0755.
  if (copied && (::fchmod(output, opened.st_mode & 0777) != 0 || ::futimens(output, times) != 0 ||
                 (durability == CopyDurability::Flushed && ::fsync(output) != 0)))
    copied = fail(error, errno, "cannot finish the copy " + destination);
  if (copied) {
    NSErrorPtr notMoved;
    // The move's error is rebuilt from its code, so that the text names the destination and not
    // the temporary file.
    copied = moveItemAtPath(temporary->path(), destination, &notMoved) ||
             fail(error, notMoved ? static_cast<int>(notMoved->code()) : EIO, "cannot copy to " + destination);
  }
  if (!copied)
    ::unlink(temporary->path().c_str());
  return copied;
}

bool NSFileManager::copyItemAtURL(const NSURL& source, const NSURL& destination, NSErrorPtr* error,
                                  CopyDurability durability) {
  return requireFileURL(source, error) && requireFileURL(destination, error) &&
         copyItemAtPath(source.path(), destination.path(), error, durability);
}

bool NSFileManager::moveItemAtPath(const std::string& source, const std::string& destination, NSErrorPtr* error) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // EINVAL and ENOSYS can mean that the no-replace rename is unsupported and lead to the fallback;
  // other codes, such as EEXIST for a taken name or EXDEV across file systems, are final.
  if (errno != EINVAL && errno != ENOSYS)
    return fail(error, errno, "cannot move " + source + " to " + destination);
  // File systems without the no-replace rename still refuse to link over an existing name; a
  // folder cannot be linked, and is not moved there.
  if (::link(source.c_str(), destination.c_str()) != 0)
    return fail(error, errno, "cannot move " + source + " to " + destination);
  ::unlink(source.c_str());
  return true;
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
  // closedir closes the descriptor its stream was made from, so the listing gets a duplicate and
  // `directory` stays open for the removals below.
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
  std::vector<std::string> names;
  // A listing that fails midway yields nothing rather than the names gathered so far.
  if (!enumerateContentsOfDirectoryAtPath(path, [&](std::string_view name) { names.emplace_back(name); }, error))
    return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

bool NSFileManager::enumerateContentsOfDirectoryAtPath(const std::string& path,
                                                        const std::function<void(std::string_view)>& visit,
                                                        NSErrorPtr* error) {
  DIR* directory = ::opendir(path.c_str());
  if (!directory)
    return fail(error, errno, "cannot list " + path);
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again after each visit because the visitor may have changed it.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      visit(name);
    errno = 0;
  }
  const int code = errno;
  ::closedir(directory);
  return code == 0 || fail(error, code, "cannot list " + path);
}

// Links are followed, so a link to a missing target does not exist; any other stat failure also
// reads as false.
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
  // Checked before any folder is created, so an undeclared identifier leaves nothing on disk.
  if (groupIdentifier.empty() || std::find(declared.begin(), declared.end(), groupIdentifier) == declared.end())
    return std::nullopt;
  const std::optional<std::string> path = UserPlaces::appGroupContainer(groupIdentifier);
  if (!path || !makeDirectories(*path, 0700, nullptr))
    return std::nullopt;
  return NSURL::fileURLWithPath(*path);
}

}  // namespace platform
