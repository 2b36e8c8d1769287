/*
 * Maps a whole regular file for reading and unmaps it when the owning object goes. Ownership is
 * the non-null pointer: moves take it and leave the source empty, so `release` unmaps each mapping
 * once.
 */
#include "platform/imageio/codecs/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/base/FileDescriptor.h"

namespace platform::codecs {

std::optional<MappedFile> MappedFile::map(const std::string& path) {
  // Opening does not block, so a FIFO offered as a picture cannot hang the caller.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  // The checks use the open descriptor, not the path, so they describe the very file that gets
  // mapped. A length of zero would make mmap fail.
  if (!file.isValid() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= 0 || uint64_t(status.st_size) > SIZE_MAX)
    return std::nullopt;
  const auto size = size_t(status.st_size);
  // A mapping stays valid after its descriptor is closed, so only the pointer and size are kept.
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapping == MAP_FAILED)
    return std::nullopt;
  return MappedFile(static_cast<uint8_t*>(mapping), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  release();
}

void MappedFile::prefault(uint64_t offset, uint64_t length) const {
  if (!m_data || length == 0 || !contains(offset, length))
    return;
  const auto page = uint64_t(sysconf(_SC_PAGESIZE));
  // madvise wants a page-aligned start. With 4096-byte pages, offset 10000 and length 5000 give
  // start 8192 and 6808 bytes to map.
  const uint64_t start = offset - offset % page;
  // A kernel without this advice answers EINVAL; the pages then fault in as they are read.
  static_cast<void>(::madvise(m_data + start, size_t(offset + length - start), MADV_POPULATE_READ));
}

void MappedFile::release() {
  if (m_data)
    ::munmap(m_data, m_size);
  m_data = nullptr;
  m_size = 0;
}

}  // namespace platform::codecs
