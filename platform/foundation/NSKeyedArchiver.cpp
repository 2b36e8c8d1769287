/*
 * Flattens an object graph into one list whose entries refer to one another by index, then
 * serialises that list as a binary property list. encodeObject passes an object to reference,
 * which sends values and collections to referenceValue and self-encoding objects to
 * referenceCoded; the latter call back into the encoder while m_current points at their own parts.
 * Indexes stay valid because m_objects only grows until encodedData moves it out, so encodedData
 * must come last.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <algorithm>
#include <utility>

#include "platform/base/Check.h"
#include "platform/foundation/NSClass.h"
#include "platform/foundation/NSPropertyListSerialization.h"

namespace platform {

// Mixing in the type gives values that share a hash across types, as 2 and 2.0 may, different
// hashes here; StrictEqual still decides.
size_t NSKeyedArchiver::StrictHash::operator()(const Value& value) const {
  return value.hash() ^ static_cast<size_t>(value.type());
}

bool NSKeyedArchiver::StrictEqual::operator()(const Value& a, const Value& b) const {
  return a.type() == b.type() && a == b;
}

NSKeyedArchiver::NSKeyedArchiver(bool requiresSecureCoding)
    : m_requiresSecureCoding(requiresSecureCoding) {}

// Keeps only the first error and returns nullopt, so that a caller can record a failure and leave
// in one statement.
std::nullopt_t NSKeyedArchiver::fail(int64_t code, std::string reason) {
  if (!m_error)
    m_error = NSError::make(NSCocoaErrorDomain, code, "cannot archive: " + std::move(reason));
  return std::nullopt;
}

// Encoding a key twice in one object keeps the later value.
void NSKeyedArchiver::encode(std::string_view key, Value value) {
  LX_CHECK(!key.empty() && key.front() != '$');
  LX_CHECK(!m_finished);
  if (!m_error)
    m_current->insert_or_assign(Value(key), std::move(value));
}

void NSKeyedArchiver::encodeObject(const CodedObject& object, std::string_view key) {
  LX_CHECK(!m_finished);
  if (m_error)
    return;
  if (const std::optional<uint64_t> uid = reference(object))
    encode(key, Value::uid(*uid));
}

void NSKeyedArchiver::encodeInteger(int64_t value, std::string_view key) {
  encode(key, Value::integer(value));
}

void NSKeyedArchiver::encodeBool(bool value, std::string_view key) {
  encode(key, Value::boolean(value));
}

void NSKeyedArchiver::encodeDouble(double value, std::string_view key) {
  encode(key, Value::real(value));
}

std::optional<uint64_t> NSKeyedArchiver::reference(const CodedObject& object) {
  // UID 0 is the "$null" entry that m_objects starts with, so nil needs no entry of its own.
  if (object.isNil())
    return 0;
  const NSClass* objectClass = object.classForCoder();
  if (!objectClass)
    return fail(NSCoderInvalidValueError, "a value of this type is no object");
  if (m_requiresSecureCoding && !objectClass->supportsSecureCoding())
    return fail(NSCoderInvalidValueError,
                "the class '" + objectClass->name() + "' does not support secure coding");
  // m_depth counts the references open at once, elements of collections included; the unarchiver
  // refuses at the same limit.
  if (m_depth >= kMaxDepth)
    return fail(NSCoderInvalidValueError, "objects are nested too deeply");
  ++m_depth;
  const std::optional<uint64_t> uid =
      object.value() ? referenceValue(*object.value()) : referenceCoded(object.object());
  --m_depth;
  return uid;
}

std::optional<uint64_t> NSKeyedArchiver::referenceValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::String:
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Boolean:
    case Value::Type::Data: {
      // m_objects.size() is the index the value will take if it is new. In a fresh archive the
      // string "a" gets 1, and an equal string later gets 1 again without a second entry.
      const auto [found, added] = m_plainObjects.try_emplace(value, m_objects.size());
      if (added)
        m_objects.push_back(value);
      return found->second;
    }
    case Value::Type::Null:
      // One null object, however many places hold it.
      if (!m_null) {
        m_null = reserveObject();
        setObject(*m_null, {}, NSClass::NSNullClass());
      }
      return m_null;
    // Dates, arrays and dictionaries get a new entry at each occurrence, equal or not.
    case Value::Type::Date: {
      const uint64_t index = reserveObject();
      setObject(index, {{Value("NS.time"), Value::real(value.dateValue())}},
                NSClass::NSDateClass());
      return index;
    }
    case Value::Type::Array: {
      // The index is taken before the elements are written. For a root array of "a" and "a" the
      // array is 1, the string 2 and the class entry 3, and NS.objects holds UID 2 twice.
      const uint64_t index = reserveObject();
      ValueArray uids;
      if (!referenceAll(value.array(), uids))
        return std::nullopt;
      setObject(index, {{Value("NS.objects"), Value(std::move(uids))}}, NSClass::NSArrayClass());
      return index;
    }
    case Value::Type::Dictionary: {
      const uint64_t index = reserveObject();
      ValueArray keys, objects;
      keys.reserve(value.dictionary().size());
      objects.reserve(value.dictionary().size());
      for (const auto& [key, element] : value.dictionary()) {
        const std::optional<uint64_t> keyUID = reference(key);
        const std::optional<uint64_t> objectUID = keyUID ? reference(element) : std::nullopt;
        if (!objectUID)
          return std::nullopt;
        keys.push_back(Value::uid(*keyUID));
        objects.push_back(Value::uid(*objectUID));
      }
      setObject(index,
                {{Value("NS.keys"), Value(std::move(keys))},
                 {Value("NS.objects"), Value(std::move(objects))}},
                NSClass::NSDictionaryClass());
      return index;
    }
    case Value::Type::UID:
      break;
  }
  return fail(NSCoderInvalidValueError, "a value of this type is no object");
}

bool NSKeyedArchiver::referenceAll(const ValueArray& values, ValueArray& uids) {
  uids.reserve(values.size());
  for (const Value& element : values) {
    const std::optional<uint64_t> uid = reference(element);
    if (!uid)
      return false;
    uids.push_back(Value::uid(*uid));
  }
  return true;
}

std::optional<uint64_t> NSKeyedArchiver::referenceCoded(
    const std::shared_ptr<const NSCoding>& object) {
  // This has to come before the lookup below: an object still being encoded is already in
  // m_codedObjects and would pass for an ordinary shared one.
  if (std::find(m_encoding.begin(), m_encoding.end(), object.get()) != m_encoding.end())
    return fail(NSCoderInvalidValueError,
                "an object of class '" + object->classForCoder().name() + "' contains itself");
  const auto [found, added] = m_codedObjects.try_emplace(object.get(), 0, object);
  if (!added)
    return found->second.first;
  const uint64_t index = reserveObject();
  // Stored before encodeWithCoder runs, because nested objects add to the map and a rehash would
  // leave found invalid.
  found->second.first = index;
  ValueDictionary parts;
  // While the object encodes itself its keys land in parts, and nested objects do the same in
  // turn. m_current goes back to the outer parts before the error is looked at.
  ValueDictionary* outer = std::exchange(m_current, &parts);
  m_encoding.push_back(object.get());
  object->encodeWithCoder(*this);
  m_encoding.pop_back();
  m_current = outer;
  if (m_error)
    return std::nullopt;
  setObject(index, std::move(parts), object->classForCoder());
  return index;
}

uint64_t NSKeyedArchiver::reserveObject() {
  m_objects.emplace_back();
  return m_objects.size() - 1;
}

void NSKeyedArchiver::setObject(uint64_t index, ValueDictionary parts, const NSClass& objectClass) {
  // classReference may append to m_objects, so it runs before the entry at index is addressed.
  parts.insert_or_assign(Value("$class"), Value::uid(classReference(objectClass)));
  m_objects[index] = Value(std::move(parts));
}

uint64_t NSKeyedArchiver::classReference(const NSClass& objectClass) {
  const auto [found, added] = m_classes.try_emplace(&objectClass, m_objects.size());
  if (added) {
    ValueArray chain;
    for (std::string& name : objectClass.classes())
      chain.emplace_back(std::move(name));
    m_objects.emplace_back(ValueDictionary{{Value("$classname"), Value(objectClass.name())},
                                           {Value("$classes"), Value(std::move(chain))}});
  }
  return found->second;
}

std::optional<Bytes> NSKeyedArchiver::encodedData() {
  if (!m_finished) {
    // Set even on failure, so a later encode call trips its check. m_top and m_objects are moved
    // out below, so a second call can only answer the stored m_data.
    m_finished = true;
    if (m_error)
      return std::nullopt;
    const Value archive(ValueDictionary{
        {Value("$archiver"), Value("NSKeyedArchiver")},
        {Value("$version"), Value::integer(100000)},
        {Value("$top"), Value(std::move(m_top))},
        {Value("$objects"), Value(std::move(m_objects))},
    });
    NSErrorPtr plistError;
    m_data = NSPropertyListSerialization::dataWithPropertyList(
        archive, NSPropertyListBinaryFormat_v1_0, 0, &plistError);
    if (!m_data)
      fail(NSCoderInvalidValueError, plistError->localizedDescription());
  }
  return m_data;
}

std::optional<Bytes> NSKeyedArchiver::archivedDataWithRootObject(const CodedObject& object,
                                                                 bool requiringSecureCoding,
                                                                 NSErrorPtr* error) {
  NSKeyedArchiver archiver(requiringSecureCoding);
  archiver.encodeObject(object, NSKeyedArchiveRootObjectKey);
  std::optional<Bytes> data = archiver.encodedData();
  if (!data && error)
    *error = archiver.error();
  return data;
}

std::optional<Bytes> NSKeyedArchiver::archivedDataWithRootObject(const CodedObject& object) {
  return archivedDataWithRootObject(object, false, nullptr);
}

}  // namespace platform
