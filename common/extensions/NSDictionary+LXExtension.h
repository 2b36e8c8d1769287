#pragma once

#include <optional>
#include <utility>

#include "common/extensions/Nullable.h"

namespace lumetra::LXExtension {

// A new dictionary of type Dictionary (a std::unordered_map, ValueDictionary among them) holding
// the one entry `key` → `object` when both are present; none otherwise, never an empty one.
template <typename Dictionary>
std::optional<Dictionary> safeDictionaryWithObject(
    NullableType<typename Dictionary::mapped_type> object,
    NullableType<typename Dictionary::key_type> key) {
  using Object = Nullable<typename Dictionary::mapped_type>;
  using Key = Nullable<typename Dictionary::key_type>;
  if (!Object::present(object) || !Key::present(key))
    return std::nullopt;
  Dictionary dictionary;
  dictionary.emplace(Key::take(std::move(key)), Object::take(std::move(object)));
  return dictionary;
}

}  // namespace lumetra::LXExtension
