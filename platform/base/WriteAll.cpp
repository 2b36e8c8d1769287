/*
 * Loops on write(2), moving the pointer and the remaining count on by what each call took; a count
 * of zero succeeds without a call.
 */
#include "platform/base/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool writeAll(int fd, const void* bytes, size_t count) {
  const auto* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, next, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    next += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
