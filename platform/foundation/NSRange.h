#pragma once

#include <cstddef>

namespace platform {

// A stretch of text or of a sequence: where it starts and how long it is, in the units of what it
// measures (UTF-16 code units for text).
struct NSRange {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const NSRange&) const = default;
};

inline NSRange NSMakeRange(size_t location, size_t length) {
  return NSRange{location, length};
}

}  // namespace platform
