#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::codecs {

// Reading parts of picture files into memory the decoders own. Files are read, never mapped: a
// file that another process cuts short while it is being decoded then costs a failed read, where a
// mapping would fault on the pages that went and end the process.

// Bytes read from a file, in a buffer that is never cleared first: previews and whole files are
// megabytes, which the read writes once.
struct FileBuffer {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

// The size of the file at `path`; 0 when it cannot be read.
uint64_t fileSize(const std::string& path);

// `length` bytes from `offset` of the regular file at `path`. Nothing when it is not a regular
// file, when a read fails, or when the file ends before the range does: a file cut short since
// its header was read.
std::optional<FileBuffer> readFileRange(const std::string& path, uint64_t offset, size_t length);

// The whole regular file at `path`, when it is not empty and holds at most `limit` bytes. Nothing
// otherwise, or when it shrinks while it is read.
std::optional<FileBuffer> readWholeFile(const std::string& path, uint64_t limit);

}  // namespace platform::codecs
