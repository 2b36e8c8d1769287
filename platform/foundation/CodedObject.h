#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/foundation/NSCoding.h"
#include "platform/foundation/Value.h"

namespace platform {

class NSClass;

// An object as keyed archives see it: nil, a value of the built-in kinds (text, numbers,
// booleans, bytes, dates, arrays, dictionaries; a null value is the null object, NSNull), or an
// object of a class of our own. Copies share the object.
class CodedObject {
 public:
  CodedObject() = default;
  CodedObject(Value value) : m_object(std::move(value)) {}
  template <typename T, typename = std::enable_if_t<std::is_base_of_v<NSCoding, T>>>
  CodedObject(std::shared_ptr<T> object) {
    if (object)
      m_object = std::shared_ptr<const NSCoding>(std::move(object));
  }

  bool isNil() const { return std::holds_alternative<std::monostate>(m_object); }
  explicit operator bool() const { return !isNil(); }
  // The value, or nothing for nil and for objects of our own classes.
  const Value* value() const { return std::get_if<Value>(&m_object); }
  // The object of a class of our own, as a `T`, or nothing.
  template <typename T = NSCoding>
  std::shared_ptr<const T> object() const {
    const auto* held = std::get_if<std::shared_ptr<const NSCoding>>(&m_object);
    return held ? std::dynamic_pointer_cast<const T>(*held) : nullptr;
  }
  // The class it is archived as; nothing for nil and for a value no archive can hold (a UID).
  const NSClass* classForCoder() const;

  std::string description() const;
  // Values by equality, objects of our own classes by identity.
  bool operator==(const CodedObject& other) const;

 private:
  std::variant<std::monostate, Value, std::shared_ptr<const NSCoding>> m_object;
};

}  // namespace platform
