#pragma once

#include <cstdint>
#include <string>

namespace platform::codecs {

// The size of the file at `path`; 0 when it cannot be read.
uint64_t fileSize(const std::string& path);

}  // namespace platform::codecs
