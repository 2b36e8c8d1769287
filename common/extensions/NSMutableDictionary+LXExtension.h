#pragma once

#include <unordered_map>
#include <utility>

#include "common/extensions/Nullable.h"

namespace lumetra::LXExtension {

// Sets `key` → `object` when both are present. When either is absent nothing changes: an entry
// already there for the key stays.
template <typename Key, typename T, typename Hash, typename Equal, typename Allocator>
void safeSetObject(std::unordered_map<Key, T, Hash, Equal, Allocator>& dictionary,
                   NullableType<T> object,
                   NullableType<Key> key) {
  if (!Nullable<T>::present(object) || !Nullable<Key>::present(key))
    return;
  dictionary.insert_or_assign(Nullable<Key>::take(std::move(key)),
                              Nullable<T>::take(std::move(object)));
}

}  // namespace lumetra::LXExtension
