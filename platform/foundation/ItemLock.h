#pragma once

#include <optional>
#include <string>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/NSError.h"

namespace platform {

// An exclusive flock(2) on a file or folder that a run keeps in a place other runs share (its
// staging folder, a piped picture, a copy in progress), held for as long as this object lives.
// The descriptor is not inherited by programs the process starts. A sweep at the start of a later
// run takes what it can lock, which is exactly what was left by runs that are gone: the kernel
// drops a lock when its holder dies, however it dies.
class ItemLock {
 public:
  enum class Kind { File, Directory };

  // Makes a fresh file (mode 0600, open for reading and writing) or folder (mode 0700) named
  // `prefix` followed by a new UUID in `folder`, and locks it. Nothing, with the reason, when it
  // cannot be made.
  [[nodiscard]] static std::optional<ItemLock> create(const std::string& folder,
                                                      const std::string& prefix, Kind kind,
                                                      NSErrorPtr* error = nullptr);
  // Locks the entry `name` of the open folder `folderDescriptor` when nobody holds its lock, and
  // only when it is a file or a folder (a symbolic link is never followed). The caller may then
  // remove it: its maker is gone, and one that makes it again gets a fresh name.
  [[nodiscard]] static std::optional<ItemLock> takeAbandoned(int folderDescriptor,
                                                             const std::string& name);

  // Destroying it releases the lock; the file or folder stays.
  ItemLock(ItemLock&& other) noexcept = default;
  ItemLock& operator=(ItemLock&& other) noexcept = default;

  // The full path it was made under (empty for one taken by takeAbandoned).
  const std::string& path() const { return m_path; }
  Kind kind() const { return m_kind; }
  // Open for reading and writing for a file, for reading for a folder.
  int fileDescriptor() const { return m_fd.get(); }

 private:
  ItemLock(FileDescriptor fd, std::string path, Kind kind)
      : m_fd(std::move(fd)), m_path(std::move(path)), m_kind(kind) {}

  FileDescriptor m_fd;
  std::string m_path;
  Kind m_kind;
};

}  // namespace platform
