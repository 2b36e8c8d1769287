#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Pixel memory is large and written once through: asking for 2 MiB pages before the first write
// replaces hundreds of page faults per megabyte by one, which matters most on virtual machines,
// where a fault costs microseconds (half a second for a 24-megapixel buffer). Only a hint: the
// memory works the same if the system gives ordinary pages.
namespace HugePages {

// Call on freshly allocated, not yet written memory; only the whole 2 MiB pages inside count.
inline void adviseFor(void* memory, size_t size) {
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(kHugePage - 1);
  if (end > start)
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace HugePages
}  // namespace platform
