/*
 * Tells archiving code which class a held object counts as, and gives its text and equality. Each
 * method treats the three states of the variant separately: nil, a built-in value, or an object
 * that answers for itself.
 */
#include "platform/foundation/CodedObject.h"

#include "platform/foundation/NSClass.h"

namespace platform {

const NSClass* CodedObject::classForCoder() const {
  if (const auto object = this->object())
    return &object->classForCoder();
  // Only nil gets here without a value; a null Value goes on to the switch and is archived as
  // NSNull.
  if (!value())
    return nullptr;
  switch (value()->type()) {
    case Value::Type::Null:
      return &NSClass::NSNullClass();
    case Value::Type::String:
      return &NSClass::NSStringClass();
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Boolean:
      return &NSClass::NSNumberClass();
    case Value::Type::Date:
      return &NSClass::NSDateClass();
    case Value::Type::Data:
      return &NSClass::NSDataClass();
    case Value::Type::Array:
      return &NSClass::NSArrayClass();
    case Value::Type::Dictionary:
      return &NSClass::NSDictionaryClass();
    case Value::Type::UID:
      return nullptr;
  }
  return nullptr;
}

std::string CodedObject::description() const {
  if (const Value* held = value())
    return held->isString() ? held->string() : held->description();
  if (const auto held = object())
    return held->description();
  return "(null)";
}

bool CodedObject::operator==(const CodedObject& other) const {
  // The variant compares the kind held first, so nil equals nil but not a null Value.
  return m_object == other.m_object;
}

}  // namespace platform
