#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

namespace platform {

// Whole-file reads and writes of bytes.
class NSData {
 public:
  // The contents of the regular file at `url`, or nothing when it cannot be read, is not a
  // regular file (a FIFO or a device would block or never end) or is longer than `maxLength`.
  [[nodiscard]] static std::optional<Bytes> dataWithContentsOfURL(
      const NSURL& url, uint64_t maxLength = std::numeric_limits<uint64_t>::max());

  // Writes `data` to the file at `url`; false on failure. Atomically, the bytes go to a temporary
  // file in the same folder that is flushed to disk and then renamed over the file, so readers
  // and a crash see the old contents or the new ones, never a mix. The file is private to the
  // user (mode 0600) when written atomically.
  [[nodiscard]] static bool writeToURL(const Bytes& data, const NSURL& url, bool atomically);
};

}  // namespace platform
