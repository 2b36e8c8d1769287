#include "platform/imageio/codecs/FileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/FileDescriptor.h"

namespace platform::codecs {
namespace {

// Opening does not block, so a FIFO offered as a picture cannot hang the caller; it is then
// refused as not regular.
FileDescriptor openRegular(const std::string& path, uint64_t& size) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return FileDescriptor();
  size = uint64_t(status.st_size);
  return file;
}

// Maps the fresh buffer's pages in one call before the read writes them: a page fault each costs
// more than reading the bytes. Only a hint; a kernel without this advice faults them in one by one.
void populate(uint8_t* data, size_t size) {
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
  if (end > start)
    static_cast<void>(::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE));
}

std::optional<FileBuffer> readAt(int fd, uint64_t offset, size_t length) {
  if (offset > uint64_t(INT64_MAX) - length)
    return std::nullopt;
  FileBuffer bytes{std::make_unique_for_overwrite<uint8_t[]>(length), length};
  populate(bytes.data.get(), length);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, bytes.data.get() + done, length - done, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    done += size_t(n);
  }
  return bytes;
}

}  // namespace

uint64_t fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

std::optional<FileBuffer> readFileRange(const std::string& path, uint64_t offset, size_t length) {
  uint64_t size = 0;
  const FileDescriptor file = openRegular(path, size);
  if (!file.isValid() || offset > size || length > size - offset)
    return std::nullopt;
  return readAt(file.get(), offset, length);
}

std::optional<FileBuffer> readWholeFile(const std::string& path, uint64_t limit) {
  uint64_t size = 0;
  const FileDescriptor file = openRegular(path, size);
  if (!file.isValid() || size == 0 || size > limit || size > SIZE_MAX)
    return std::nullopt;
  return readAt(file.get(), 0, size_t(size));
}

}  // namespace platform::codecs
