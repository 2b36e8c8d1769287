#pragma once

#include <vector>

#include "common/extensions/NSMutableArray+LXExtension.h"

namespace lumetra::LXExtension {

// A new array of the same elements in reverse order; `array` is left as it is.
template <typename T, typename Allocator>
std::vector<T, Allocator> arraybyReversingObjectOrder(const std::vector<T, Allocator>& array) {
  std::vector<T, Allocator> reversed(array);
  reverse(reversed);
  return reversed;
}

}  // namespace lumetra::LXExtension
