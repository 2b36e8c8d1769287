#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/foundation/Value.h"

namespace lumetra::LXExtension {

// What "an object or none" is for elements of type T in the nil-tolerant container operations:
// a pointer is absent when null, a Value when it is the null value (what a lookup of a
// missing key answers), anything else when it is an empty optional.
template <typename T>
struct Nullable {
  using type = std::optional<T>;
  static bool present(const type& object) { return object.has_value(); }
  static T take(type&& object) { return std::move(*object); }
};

template <typename T>
struct Nullable<std::shared_ptr<T>> {
  using type = std::shared_ptr<T>;
  static bool present(const type& object) { return object != nullptr; }
  static type take(type&& object) { return std::move(object); }
};

template <typename T>
struct Nullable<T*> {
  using type = T*;
  static bool present(const type object) { return object != nullptr; }
  static type take(type&& object) { return object; }
};

template <>
struct Nullable<platform::Value> {
  using type = platform::Value;
  static bool present(const type& object) { return !object.isNull(); }
  static type take(type&& object) { return std::move(object); }
};

template <typename T>
using NullableType = typename Nullable<T>::type;

}  // namespace lumetra::LXExtension
