#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "platform/foundation/Value.h"
#include "platform/imageio/CGColorSpace.h"

namespace platform {

// A four-character code, as pixel formats are named ('BGRA').
using OSType = uint32_t;

// Attribute and option dictionaries of pixel buffers and contexts: plain values, or a colour
// space where a key asks for one.
using CFTypeValue = std::variant<Value, CGColorSpaceRef>;
using CFAttributeDictionary = std::map<std::string, CFTypeValue>;

// The allocator argument of creation functions; the platform has only the default one.
inline constexpr std::nullptr_t kCFAllocatorDefault = nullptr;

}  // namespace platform
