#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The few file operations the platform builds on, each written once over POSIX. Every one is
// safe from any thread and answers 0 when it succeeded, else the errno of what failed, so that
// the caller can say in its own words which file it was about.
class PosixFile {
 public:
  // Writes all `count` bytes to `fd`, going on after short writes and interruptions by signals.
  // What was written before a failure stays written; a descriptor that takes nothing is EIO.
  [[nodiscard]] static int writeAll(int fd, const void* bytes, size_t count);

  // The whole of the regular file at `path`, into `contents`. Opening never blocks, so a FIFO or
  // a device is refused (EINVAL, a folder EISDIR) instead of hanging the caller. A file longer
  // than `limit`, or one that grows past it while it is read, is EFBIG; one that shrinks is taken
  // as far as it went. `contents` is left empty on failure.
  [[nodiscard]] static int readWholeFile(const std::string& path, uint64_t limit, std::string& contents);
  [[nodiscard]] static int readWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& contents);
  // The same, from the current offset of the open descriptor `fd` (which stays open), for a
  // caller that must know which file it read: one it already examined or keeps open.
  [[nodiscard]] static int readWholeFile(int fd, uint64_t limit, std::vector<uint8_t>& contents);

  // Replaces the file at `path` with `count` bytes, in mode `mode`: they go to a hidden temporary
  // file in the same folder, which is flushed and renamed over `path`, and then the folder is
  // flushed, so that readers and a crash see the old contents or the new ones, never a mix. On
  // failure the old file is untouched and the temporary one gone.
  [[nodiscard]] static int writeFileAtomically(const std::string& path, const void* bytes, size_t count,
                                               mode_t mode);
  // Whether `entry` is a name that writeFileAtomically gives its temporary file when it writes a
  // file named `name` in the same folder: what a writer killed before its rename leaves behind.
  static bool isAtomicWriteTemporaryName(const std::string& entry, const std::string& name);

  // Copies the rest of `from` into `to`, from their current offsets: a clone where the file system
  // shares blocks, else a copy inside the kernel, else through a buffer.
  [[nodiscard]] static int copyContents(int from, int to);

  // Makes the folder `path` and any missing parents with `mode` (less the umask). A folder that
  // is there already, or that another process makes at the same moment, is success; a parent
  // that is something else is ENOTDIR.
  [[nodiscard]] static int makeDirectories(const std::string& path, mode_t mode);

  // Flushes the folder itself, which makes the names created, renamed or removed in it durable.
  [[nodiscard]] static int syncDirectory(const std::string& path);
};

}  // namespace platform
