#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Runs a loop's iterations concurrently and returns when all have run.
class DispatchApply {
 public:
  // Calls `body(i)` once for each i in [0, iterations), on the calling thread and on up to
  // `width - 1` threads of the global queue, each taking the next iteration not yet taken.
  // `body` must be safe to call from several threads at once. Blocks until every call has
  // returned; the calling thread does its share, so this never waits on a busy pool alone.
  static void apply(size_t iterations, size_t width, const std::function<void(size_t)>& body);
};

}  // namespace platform
