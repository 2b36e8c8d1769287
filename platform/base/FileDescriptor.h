#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

// Owns one open file descriptor and closes it when it goes out of scope. -1 holds nothing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return m_fd; }
  bool isValid() const { return m_fd >= 0; }

  // Closes now and answers 0 or close's errno: on some file systems a failed write shows only
  // here, so a file that was written must be closed this way before it is trusted.
  [[nodiscard]] int close() {
    const int fd = std::exchange(m_fd, -1);
    if (fd < 0)
      return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  void reset() {
    if (m_fd >= 0)
      ::close(std::exchange(m_fd, -1));
  }

  int m_fd;
};

}  // namespace platform
