#include "platform/testing/FuzzInputFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/base/Check.h"
#include "platform/base/PosixFile.h"

namespace platform::testing {

FuzzInputFile& FuzzInputFile::shared(const char* name) {
  static FuzzInputFile* file = new FuzzInputFile(name);  // never destroyed: the fuzzer never ends cleanly
  return *file;
}

FuzzInputFile::FuzzInputFile(const char* name) : m_fd(::memfd_create(name, MFD_CLOEXEC)) {
  LX_CHECK(m_fd >= 0);
}

std::string FuzzInputFile::path() const {
  return "/proc/self/fd/" + std::to_string(m_fd);
}

void FuzzInputFile::rewrite(const uint8_t* data, size_t size) {
  LX_CHECK(::ftruncate(m_fd, 0) == 0);
  LX_CHECK(::lseek(m_fd, 0, SEEK_SET) == 0);
  LX_CHECK(PosixFile::writeAll(m_fd, data, size) == 0);
  LX_CHECK(::lseek(m_fd, 0, SEEK_SET) == 0);
}

}  // namespace platform::testing
