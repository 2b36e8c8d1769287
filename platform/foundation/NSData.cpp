#include "platform/foundation/NSData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/base/WriteAll.h"

namespace platform {

namespace {
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }
  // Closes now, reporting what close reports: on some file systems a failed write shows only here.
  bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

 private:
  int m_fd;
};

bool writeAtomically(const Bytes& data, const NSURL& url) {
  const std::string folder = url.URLByDeletingLastPathComponent().path();
  std::string temporary = folder + (folder == "/" ? "." : "/.") + url.lastPathComponent() + ".XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0)
    return false;
  const bool written = writeAll(file.get(), data.data(), data.size()) && ::fsync(file.get()) == 0 && file.close() &&
                       ::rename(temporary.c_str(), url.path().c_str()) == 0;
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself is durable only once the folder is.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return directory.get() >= 0 && ::fsync(directory.get()) == 0;
}
}  // namespace

std::optional<Bytes> NSData::dataWithContentsOfURL(const NSURL& url, uint64_t maxLength) {
  if (!url.isFileURL())
    return std::nullopt;
  FileDescriptor file(::open(url.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status;
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) > maxLength)
    return std::nullopt;
  Bytes data;
  data.reserve(static_cast<size_t>(status.st_size));
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      return data;
    if (static_cast<uint64_t>(n) > maxLength - data.size())
      return std::nullopt;  // grew past the limit while being read
    data.insert(data.end(), buffer, buffer + n);
  }
}

bool NSData::writeToURL(const Bytes& data, const NSURL& url, bool atomically) {
  if (!url.isFileURL())
    return false;
  if (atomically)
    return writeAtomically(data, url);
  FileDescriptor file(
      ::open(url.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  return file.get() >= 0 && writeAll(file.get(), data.data(), data.size()) && file.close();
}

}  // namespace platform
