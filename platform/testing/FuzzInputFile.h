#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::testing {

// One anonymous in-memory file that a fuzz target rewrites with each input, so that code which
// reads files reads the fuzzer's bytes without the disk. Made on first use, kept for the process.
class FuzzInputFile {
 public:
  // The file named `name` (only a label for /proc), made once per process.
  static FuzzInputFile& shared(const char* name);

  int fileDescriptor() const { return m_fd; }
  // Where a reader that takes paths finds it.
  std::string path() const;
  // Makes the file hold exactly `data`, with its offset at the start.
  void rewrite(const uint8_t* data, size_t size);

 private:
  explicit FuzzInputFile(const char* name);

  const int m_fd;
};

}  // namespace platform::testing
