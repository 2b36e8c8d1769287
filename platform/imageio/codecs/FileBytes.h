#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::codecs {

// The whole of a file, for codecs that need their input in one piece; nothing when the file
// cannot be read or is larger than `limit`.
[[nodiscard]] std::optional<Bytes> readFileBytes(const std::string& path, uint64_t limit);

// The size of the file at `path`; 0 when it cannot be read.
uint64_t fileSize(const std::string& path);

}  // namespace platform::codecs
