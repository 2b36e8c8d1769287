#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/Value.h"

namespace platform {

enum NSPropertyListFormat : uint64_t {
  NSPropertyListOpenStepFormat = 1,
  NSPropertyListXMLFormat_v1_0 = 100,
  NSPropertyListBinaryFormat_v1_0 = 200,
};

// Values are copied on write, so every decoded container can be changed in place whichever of
// these is asked for; they are kept so that callers state what they rely on.
enum NSPropertyListMutabilityOptions : uint64_t {
  NSPropertyListImmutable = 0,
  NSPropertyListMutableContainers = 1,
  NSPropertyListMutableContainersAndLeaves = 2,
};

// Binary property lists ("bplist00") over the value model.
//
// The decoder is meant for files from anywhere: every length, offset and count is checked against
// the data, each stored object is decoded at most once (a reference shared by several containers
// shares the decoded value instead of copying it), reference cycles and nesting deeper than
// kMaxDepth are refused, and a file whose shared references would stand for many times more
// objects than it holds is refused too, so that no later walk over the result can explode. Time
// stays linear in the size of the data, and memory follows the objects the list reaches: a table
// that claims more objects than the list uses, or bytes that no object reaches, cost nothing.
class NSPropertyListSerialization {
 public:
  static constexpr int kMaxDepth = 512;

  // The encoded bytes, or nothing (and `error`, when given, says why) for a value that a property
  // list cannot carry: null, a dictionary key that is not text, text that is not UTF-8, nesting
  // deeper than kMaxDepth, or a format other than binary. Equal texts and numbers are written
  // once; the time taken is linear in the size of the value.
  [[nodiscard]] static std::optional<Bytes> dataWithPropertyList(const Value& plist,
                                                                 NSPropertyListFormat format,
                                                                 uint64_t options,
                                                                 NSErrorPtr* error);

  // The decoded value, or nothing (and `error`, when given, says why) for data that is not a
  // well-formed binary property list. `format`, when given, receives the format that was read.
  [[nodiscard]] static std::optional<Value> propertyListWithData(std::span<const uint8_t> data,
                                                                 uint64_t options,
                                                                 NSPropertyListFormat* format,
                                                                 NSErrorPtr* error);

  // The same, from the regular file open as `fd`, read where objects are reached (at its own
  // offsets; the descriptor's is left alone), so that only those parts of the file are ever read
  // or held. A file that shrinks under the reader, or cannot be read, gives nothing.
  [[nodiscard]] static std::optional<Value> propertyListWithFileDescriptor(
      int fd,
      uint64_t options,
      NSPropertyListFormat* format,
      NSErrorPtr* error);
};

}  // namespace platform
