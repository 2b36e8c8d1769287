#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/Value.h"

namespace platform {

// One argument of a printf-style format, with the kind it really has. Keeping the kind lets the
// formatter print what is there when a format asks for another kind, instead of reading memory
// as the wrong type the way C's varargs would.
class FormatArgument {
 public:
  enum class Kind { Signed, Unsigned, Real, Text, Pointer, Null };

  static FormatArgument null() { return FormatArgument(Kind::Null); }
  static FormatArgument text(std::string text) {
    FormatArgument argument(Kind::Text);
    argument.m_text = std::move(text);
    return argument;
  }
  static FormatArgument pointer(const void* address) {
    FormatArgument argument(Kind::Pointer);
    argument.m_unsigned = reinterpret_cast<uintptr_t>(address);
    return argument;
  }

  // Anything a format may be given: numbers, C strings, text, values, objects with a
  // description(), smart pointers and optionals of those (empty ones print as "(null)").
  template <typename T>
  static FormatArgument from(const T& value);

  Kind kind() const { return m_kind; }
  int64_t signedValue() const { return m_signed; }
  uint64_t unsignedValue() const { return m_unsigned; }
  double realValue() const { return m_real; }
  const std::string& textValue() const { return m_text; }
  // Width in bits of the integer as it was given, so "%x" of an int -1 is ffffffff.
  int bits() const { return m_bits; }

 private:
  explicit FormatArgument(Kind kind) : m_kind(kind) {}

  Kind m_kind;
  int64_t m_signed = 0;
  uint64_t m_unsigned = 0;
  double m_real = 0;
  int m_bits = 64;
  std::string m_text;
};

namespace detail {
template <typename T, typename = void>
struct HasDescription : std::false_type {};
template <typename T>
struct HasDescription<T, std::void_t<decltype(std::declval<const T&>().description())>>
    : std::true_type {};

template <typename T>
struct IsSmartPointer : std::false_type {};
template <typename T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T, typename D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <typename T>
FormatArgument FormatArgument::from(const T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, FormatArgument>) {
    return value;
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return null();
  } else if constexpr (std::is_same_v<U, bool>) {
    FormatArgument argument(Kind::Signed);
    argument.m_signed = value ? 1 : 0;
    argument.m_bits = 32;
    return argument;
  } else if constexpr (std::is_enum_v<U>) {
    return from(static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    FormatArgument argument(Kind::Signed);
    argument.m_signed = value;
    argument.m_bits = static_cast<int>(sizeof(U) * 8);
    return argument;
  } else if constexpr (std::is_integral_v<U>) {
    FormatArgument argument(Kind::Unsigned);
    argument.m_unsigned = value;
    argument.m_bits = static_cast<int>(sizeof(U) * 8);
    return argument;
  } else if constexpr (std::is_floating_point_v<U>) {
    FormatArgument argument(Kind::Real);
    argument.m_real = static_cast<double>(value);
    return argument;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    return value ? text(value) : null();
  } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
    return text(std::string(value));
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return text(std::string(std::string_view(value)));
  } else if constexpr (std::is_same_v<U, Value>) {
    // Text prints as itself, the way a string object describes itself.
    return value.isString() ? text(value.string()) : text(value.description());
  } else if constexpr (detail::IsSmartPointer<U>::value || detail::IsOptional<U>::value) {
    return value ? from(*value) : null();
  } else if constexpr (std::is_pointer_v<U>) {
    return pointer(static_cast<const void*>(value));
  } else {
    static_assert(detail::HasDescription<U>::value,
                  "a format argument needs a description() or a number, text or pointer type");
    return text(value.description());
  }
}

}  // namespace platform
