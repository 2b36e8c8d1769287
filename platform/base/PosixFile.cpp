/*
 * Small file operations built directly on POSIX calls, with no state kept between them. The path
 * and descriptor forms of reading meet in one template that fills either a string or a byte
 * vector. Atomic replacement and the buffered stage of copying both push their bytes through the
 * same short-write loop, and replacement ends by flushing the folder. Errors travel as returned
 * numbers, so errno is picked up straight after the call that set it.
 */
#include "platform/base/PosixFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/base/FileDescriptor.h"

namespace platform {

namespace {

template <typename Buffer>
int readOpened(int fd, uint64_t limit, Buffer& contents) {
  contents.clear();
  struct stat status;
  if (::fstat(fd, &status) != 0)
    return errno;
  // The type is checked on the open descriptor, so the file examined is the very one read, even if
  // the path is renamed meanwhile.
  if (!S_ISREG(status.st_mode))
    return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  if (static_cast<uint64_t>(status.st_size) > limit)
    return EFBIG;
  // One byte more than the size, to learn at once whether the file grew while it was read.
  Buffer read(static_cast<size_t>(status.st_size) + 1, 0);
  size_t done = 0;
  for (;;) {
    // For a 10-byte file the buffer has 11: the first read brings 10, the next has one free byte
    // and gets 0, which ends the loop without growing. Only a file that fills the extra byte adds
    // 64 KiB.
    if (done == read.size())
      read.resize(read.size() + (size_t(1) << 16));
    const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
    if (done > limit)
      return EFBIG;
  }
  read.resize(done);
  // The caller's buffer is filled only here, so an error halfway through leaves it empty.
  contents = std::move(read);
  return 0;
}

template <typename Buffer>
int readInto(const std::string& path, uint64_t limit, Buffer& contents) {
  contents.clear();
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.isValid())
    return errno;
  return readOpened(file.get(), limit, contents);
}

}  // namespace

int PosixFile::writeAll(int fd, const void* bytes, size_t count) {
  const auto* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, next, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    // Without this, a descriptor that keeps taking nothing would loop forever.
    if (n == 0)
      return EIO;
    next += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

int PosixFile::readWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  return readInto(path, limit, contents);
}

int PosixFile::readWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& contents) {
  return readInto(path, limit, contents);
}

int PosixFile::readWholeFile(int fd, uint64_t limit, std::vector<uint8_t>& contents) {
  return readOpened(fd, limit, contents);
}

int PosixFile::writeFileAtomically(const std::string& path, const void* bytes, size_t count, mode_t mode) {
  const size_t slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x". The temporary file must
  // share the target's folder because rename cannot cross file systems.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = (folder == "/" ? "/." : folder + "/.") + name + ".XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.isValid())
    return errno;
  int error = writeAll(file.get(), bytes, count);
  // mkostemp creates the file for its owner only; fchmod sets the exact mode, which the umask does
  // not reduce.
  if (error == 0 && ::fchmod(file.get(), mode) != 0)
    error = errno;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (error == 0 && ::fsync(file.get()) != 0)
    error = errno;
  // Closing happens even after an earlier error, but the first error is the one kept.
  if (const int closed = file.close(); error == 0)
    error = closed;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  return syncDirectory(folder);
}

bool PosixFile::isAtomicWriteTemporaryName(const std::string& entry, const std::string& name) {
  // "." + name + "." + the six letters or digits mkostemp puts in place of "XXXXXX".
  constexpr size_t kUnique = 6;
  // The length test comes first, so the indexing below stays in range: for "a.txt" an entry must
  // have 5 + 2 + 6 = 13 characters.
  if (entry.size() != name.size() + 2 + kUnique || entry[0] != '.' ||
      entry.compare(1, name.size(), name) != 0 || entry[name.size() + 1] != '.')
    return false;
  return std::all_of(entry.end() - kUnique, entry.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

int PosixFile::copyContents(int from, int to) {
  if (::ioctl(to, FICLONE, from) == 0)
    return 0;
  bool copiedAny = false;
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, so each round
    // continues where the last stopped.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
    if (n == 0)
      return 0;
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (errno == EINTR)
      continue;
    // These mean the kernel cannot copy between these two files at all; it says so at once.
    const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
    // The buffer takes over only if nothing was copied yet; a later error is reported instead.
    if (!unsupported || copiedAny)
      return errno;
    break;
  }
  std::vector<char> buffer(size_t(1) << 18);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0)
      return 0;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    if (const int error = writeAll(to, buffer.data(), static_cast<size_t>(n)))
      return error;
  }
}

int PosixFile::makeDirectories(const std::string& path, mode_t mode) {
  if (path.empty())
    return ENOENT;
  // "/a/b" yields "/a", then "/a/b". Searching from end + 1 skips the leading slash, and prefixes
  // ending in a slash, as from "a//b", are passed over.
  for (size_t end = 0; end != std::string::npos;) {
    end = path.find('/', end + 1);
    const std::string prefix = path.substr(0, end);
    if (prefix.empty() || prefix.back() == '/')
      continue;
    if (::mkdir(prefix.c_str(), mode) == 0)
      continue;
    // Saved first, since stat may overwrite errno.
    const int error = errno;
    struct stat status;
    // EEXIST also when another process made it between our look and our mkdir: still a folder.
    if (error != EEXIST || ::stat(prefix.c_str(), &status) != 0)
      return error;
    if (!S_ISDIR(status.st_mode))
      return ENOTDIR;
  }
  return 0;
}

int PosixFile::syncDirectory(const std::string& path) {
  const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.isValid())
    return errno;
  return ::fsync(folder.get()) == 0 ? 0 : errno;
}

}  // namespace platform
