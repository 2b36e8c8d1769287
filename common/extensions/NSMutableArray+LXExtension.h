#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "common/extensions/Nullable.h"

// Nil-tolerant and reversing additions to arrays (any std::vector, ValueArray among them).
namespace lumetra::LXExtension {

// Appends `object` when it is present; an absent one is passed over.
template <typename T, typename Allocator>
void safeAddObject(std::vector<T, Allocator>& array, NullableType<T> object) {
  if (Nullable<T>::present(object))
    array.push_back(Nullable<T>::take(std::move(object)));
}

// Reverses `array` in place, exchanging each element of the first half with its partner from
// the end; a middle element stays where it is.
template <typename T, typename Allocator>
void reverse(std::vector<T, Allocator>& array) {
  if (array.size() < 2)
    return;
  for (size_t i = 0, partner = array.size() - 1; i < partner; ++i, --partner)
    std::swap(array[i], array[partner]);
}

}  // namespace lumetra::LXExtension
