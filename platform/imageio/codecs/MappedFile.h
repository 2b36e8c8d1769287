#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::codecs {

// A regular file mapped read-only, so a decoder can parse a large file and read one part of it
// (the JPEG preview inside a RAW file) straight from the page cache: no read calls, no copy, no
// heap buffer. The mapping lives as long as the object; it may be moved, never copied. A file cut
// short by another process while it is mapped faults on the bytes that went; files being read as
// pictures are not expected to shrink under their reader.
class MappedFile {
 public:
  // The whole file at `path`; nothing when it is not a non-empty regular file or cannot be mapped.
  static std::optional<MappedFile> map(const std::string& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  // Whether [offset, offset + length) lies inside the file.
  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= m_size && length <= m_size - offset;
  }
  // Maps the pages of a range that is about to be read whole, in one call instead of one fault
  // per page. Only a hint: the range reads the same without it.
  void prefault(uint64_t offset, uint64_t length) const;

 private:
  MappedFile(uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  void release();

  uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace platform::codecs
