#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::testing {

// Well-formed binary property lists whose top object is an empty dictionary and whose bulk is
// something that object never reaches: the shapes that made readers pay for a file's size
// instead of for what it holds.
class HostilePropertyList {
 public:
  enum class Shape {
    // An offset table of one-byte offsets claiming as many objects as fit in `size`, each one
    // byte long and none referenced.
    UnreferencedTable,
    // One data object filling the file that no table entry names.
    UnreferencedBytes,
  };

  // About `size` bytes (at least 64) of the shape.
  static Bytes make(Shape shape, uint64_t size);
  // The same shape, `size` bytes long, written to `path` as a sparse file: only the header, the
  // top object, the table entry that names it and the trailer take room on disk.
  [[nodiscard]] static bool writeSparse(Shape shape, uint64_t size, const std::string& path);
  static const char* name(Shape shape);
};

}  // namespace platform::testing
