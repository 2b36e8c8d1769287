/*
 * Reads a keyed archive back into an object graph, following UIDs from the top-level dictionary
 * into the $objects list. The decode methods look up a key in m_current and hand object references
 * to resolve, which finds the entry's class, checks it under secure coding, and decodes the entry
 * once, keeping the result in m_entries. decodeCoded points m_current at an object's own parts
 * while its decoder calls back in. The first error sticks: later calls answer nil, zero or false,
 * so error() must be consulted at the end.
 */
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <utility>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"

namespace platform {

namespace {

// Shared references may make the decoded graph stand for at most this many objects per byte of
// the archive, so that anything walking the result stays proportional to the data.
constexpr uint64_t kMaxExpansionPerByte = 4;
// Leaves room for small archives: 1000 bytes allow 4 * 1000 + 256 = 4256 objects, while 10 bytes
// still allow 296.
constexpr uint64_t kExpansionAllowance = 256;

NSErrorPtr unarchiveError(int64_t code, const std::string& reason) {
  return NSError::make(NSCocoaErrorDomain, code, "cannot unarchive: " + reason);
}

std::string classList(const NSClassSet& classes) {
  std::string list;
  for (const NSClass* c : classes)
    list += (list.empty() ? "" : ", ") + c->name();
  return list.empty() ? "none" : list;
}

}  // namespace

// m_objects and m_current point into m_archive, so it must be initialised before them and stay
// unchanged as long as they are used. initForReadingFromData has already checked that $top is a
// dictionary and $objects an array.
NSKeyedUnarchiver::NSKeyedUnarchiver(Value archive, uint64_t dataSize)
    : m_archive(std::move(archive)),
      m_objects(&m_archive[Value("$objects")].array()),
      m_current(&m_archive[Value("$top")]),
      m_entries(m_objects->size()),
      m_maxExpansion(kMaxExpansionPerByte * dataSize + kExpansionAllowance) {}

std::unique_ptr<NSKeyedUnarchiver> NSKeyedUnarchiver::initForReadingFromData(
    std::span<const uint8_t> data,
    NSErrorPtr* error) {
  auto refuse = [error](const std::string& reason) {
    if (error)
      *error = unarchiveError(NSCoderReadCorruptError, reason);
    return nullptr;
  };
  NSErrorPtr plistError;
  std::optional<Value> archive = NSPropertyListSerialization::propertyListWithData(
      data, NSPropertyListImmutable, nullptr, &plistError);
  if (!archive)
    return refuse(plistError->localizedDescription());
  const Value& version = (*archive)[Value("$version")];
  if ((*archive)[Value("$archiver")] != Value("NSKeyedArchiver") ||
      version.type() != Value::Type::Integer || version.integerValue() != 100000)
    return refuse("not a keyed archive");
  // resolve takes index 0 for nil, so a list without even that entry is refused.
  if (!(*archive)[Value("$top")].isDictionary() || !(*archive)[Value("$objects")].isArray() ||
      (*archive)[Value("$objects")].array().empty())
    return refuse("the archive has no objects");
  return std::unique_ptr<NSKeyedUnarchiver>(
      new NSKeyedUnarchiver(std::move(*archive), data.size()));
}

CodedObject NSKeyedUnarchiver::fail(int64_t code, std::string reason) {
  if (!m_error)
    m_error = unarchiveError(code, reason);
  return {};
}

void NSKeyedUnarchiver::failWithError(NSErrorPtr error) {
  if (!m_error)
    m_error = std::move(error);
}

const Value& NSKeyedUnarchiver::part(std::string_view key) const {
  return (*m_current)[Value(key)];
}

// A nil that was encoded is stored as UID 0, not left out, so its key counts as present although
// it decodes to nil.
bool NSKeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return !part(key).isNull();
}

// Under secure coding the classes are those of the enclosing decodeObjectOfClassesForKey call,
// still held in m_allowedClasses; without it resolve does not consult them.
CodedObject NSKeyedUnarchiver::decodeObjectForKey(std::string_view key) {
  if (m_requiresSecureCoding)
    return decodeObjectOfClassesForKey(m_allowedClasses, key);
  const Value& reference = part(key);
  if (m_error || reference.isNull())
    return {};
  return resolve(reference, key, m_allowedClasses, false);
}

CodedObject NSKeyedUnarchiver::decodeObjectOfClassForKey(const NSClass& objectClass,
                                                         std::string_view key) {
  return decodeObjectOfClassesForKey(NSClassSet{&objectClass}, key);
}

CodedObject NSKeyedUnarchiver::decodeObjectOfClassesForKey(const NSClassSet& classes,
                                                           std::string_view key) {
  const Value& reference = part(key);
  if (m_error || reference.isNull())
    return {};
  // A copy: `classes` may be the set being replaced.
  const NSClassSet allowed = classes;
  // Decoders that run inside resolve and call decodeObjectForKey use this set. The previous one is
  // put back so that the outer object's remaining keys keep their own classes.
  NSClassSet outer = std::exchange(m_allowedClasses, allowed);
  CodedObject object = resolve(reference, key, allowed, false);
  m_allowedClasses = std::move(outer);
  return object;
}

// A missing key gives nullptr without an error, so the callers answer 0 or false; a value of
// another type gives nullptr and records an error, which ends decoding.
const Value* NSKeyedUnarchiver::numberPart(std::string_view key) {
  const Value& value = part(key);
  if (m_error || value.isNull())
    return nullptr;
  if (!value.isNumber()) {
    fail(NSCoderReadCorruptError, "the value for key '" + std::string(key) + "' is no number");
    return nullptr;
  }
  return &value;
}

int64_t NSKeyedUnarchiver::decodeIntegerForKey(std::string_view key) {
  const Value* number = numberPart(key);
  return number ? number->integerValue() : 0;
}

bool NSKeyedUnarchiver::decodeBoolForKey(std::string_view key) {
  const Value* number = numberPart(key);
  return number && number->boolValue();
}

double NSKeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
  const Value* number = numberPart(key);
  return number ? number->realValue() : 0;
}

// Inside a collection the kinds other than Coded and Root pass without being listed. With only the
// array class in classes, an array's strings, numbers and nested arrays pass this test, while a
// Coded element is still matched against the list.
bool NSKeyedUnarchiver::isAllowed(const NSClass& objectClass,
                                  const NSClassSet& classes,
                                  bool insideCollection) const {
  if (insideCollection && objectClass.kind() != NSClass::Kind::Coded &&
      objectClass.kind() != NSClass::Kind::Root)
    return true;
  for (const NSClass* allowed : classes) {
    if (objectClass.isSubclassOfClass(*allowed))
      return true;
  }
  return false;
}

// The checks on the reference and its class run each time, even for an entry already read, since
// two keys may allow different classes for it; only the decoding happens once.
CodedObject NSKeyedUnarchiver::resolve(const Value& reference,
                                       std::string_view key,
                                       const NSClassSet& classes,
                                       bool insideCollection) {
  if (m_error)
    return {};
  if (reference.type() != Value::Type::UID)
    return fail(NSCoderReadCorruptError,
                "the value for key '" + std::string(key) + "' is no object reference");
  const uint64_t index = reference.uidValue();
  if (index >= m_objects->size())
    return fail(NSCoderReadCorruptError, "an object reference is out of range");
  if (index == 0)
    return {};
  const NSClass* objectClass = classOfEntry(index);
  if (!objectClass)
    return {};
  if (m_requiresSecureCoding && !objectClass->supportsSecureCoding())
    return fail(NSCoderReadCorruptError,
                "the class '" + objectClass->name() + "' does not support secure coding");
  if (m_requiresSecureCoding && !isAllowed(*objectClass, classes, insideCollection))
    return fail(NSCoderReadCorruptError,
                "the value for key '" + std::string(key) + "' is of class '" + objectClass->name() +
                    "', which is not allowed (allowed: " + classList(classes) + ")");
  Entry& entry = m_entries[index];  // m_entries never grows
  // Reading means that this entry's own decoding is still on the stack, so the reference leads
  // back into it.
  if (entry.state == State::Reading)
    return fail(NSCoderReadCorruptError, "an object contains itself");
  if (entry.state == State::Unread) {
    // Only unread entries recurse, so one already read is answered at any depth.
    if (m_depth >= NSKeyedArchiver::kMaxDepth)
      return fail(NSCoderReadCorruptError, "objects are nested too deeply");
    entry.state = State::Reading;
    // Counts this object and all it reaches, shared parts once per reference. A string counts 1,
    // an array holding it twice 1 + 1 + 1 = 3, and an array holding that array twice 1 + 3 + 3 =
    // 7. The outer count is set aside meanwhile and takes the total below.
    const uint64_t outerExpansion = std::exchange(m_expansion, 1);
    ++m_depth;
    CodedObject object = decodeEntry(*objectClass, (*m_objects)[index], classes);
    --m_depth;
    entry = Entry{std::move(object), m_expansion, State::Read};
    m_expansion = outerExpansion;
    if (m_error)
      return {};
  }
  // Added for entries already read too, since repeated references are what make a small archive
  // large. Arrays that each hold the previous one twice, eleven deep over a string, count 4095 and
  // fit the 4256 of a 1000-byte archive; a twelfth makes 1 + 4095 + 4095 = 8191 and is refused.
  m_expansion += entry.expansion;
  if (m_expansion > m_maxExpansion)
    return fail(NSCoderReadCorruptError, "shared references expand too far");
  return entry.object;
}

const NSClass* NSKeyedUnarchiver::classOfEntry(uint64_t index) {
  const Value& entry = (*m_objects)[index];
  switch (entry.type()) {
    case Value::Type::String:
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Boolean:
    case Value::Type::Data:
      return CodedObject(entry).classForCoder();  // stored plainly
    case Value::Type::Dictionary:
      break;
    default:
      fail(NSCoderReadCorruptError, "an object of a type that archives do not hold");
      return nullptr;
  }
  const Value& classReference = entry[Value("$class")];
  if (classReference.type() != Value::Type::UID || classReference.uidValue() >= m_objects->size()) {
    fail(NSCoderReadCorruptError, "an object without a class");
    return nullptr;
  }
  const uint64_t classIndex = classReference.uidValue();
  if (const auto known = m_classOfClassEntry.find(classIndex); known != m_classOfClassEntry.end())
    return known->second;
  const Value& description = (*m_objects)[classIndex];
  const Value& name = description[Value("$classname")];
  const Value& chain = description[Value("$classes")];
  // $classes may be absent and only its type is checked: the class is found by $classname alone.
  if (!name.isString() || !(chain.isNull() || chain.isArray())) {
    fail(NSCoderReadCorruptError, "a malformed class");
    return nullptr;
  }
  const NSClass* objectClass = NSClass::classNamed(name.string());
  if (!objectClass || objectClass->kind() == NSClass::Kind::Root) {
    fail(NSCoderReadCorruptError,
         "cannot decode an object of class '" + name.string().substr(0, 100) + "'");
    return nullptr;
  }
  m_classOfClassEntry.emplace(classIndex, objectClass);
  return objectClass;
}

// A break means that the entry does not fit its class and leads to the error at the end. Where
// decodeValues has already recorded a more exact error, fail keeps that one.
CodedObject NSKeyedUnarchiver::decodeEntry(const NSClass& objectClass,
                                           const Value& entry,
                                           const NSClassSet& classes) {
  const bool plain = !entry.isDictionary();
  auto inside = [&entry](const char* key) -> const Value& { return entry[Value(key)]; };
  switch (objectClass.kind()) {
    case NSClass::Kind::String:
      if (plain)
        return entry;
      // Strings and data are also accepted wrapped in a dictionary, under NS.string and NS.data,
      // although NSKeyedArchiver writes them plainly.
      if (inside("NS.string").isString())
        return inside("NS.string");
      break;
    case NSClass::Kind::Number:
      if (plain)
        return entry;
      break;
    case NSClass::Kind::Data:
      if (plain)
        return entry;
      if (inside("NS.data").type() == Value::Type::Data)
        return inside("NS.data");
      break;
    case NSClass::Kind::Date:
      if (inside("NS.time").isNumber())
        return Value::date(inside("NS.time").realValue());
      break;
    case NSClass::Kind::Null:
      if (!plain)
        return Value();
      break;
    case NSClass::Kind::Array:
      if (std::optional<ValueArray> elements = decodeValues(inside("NS.objects"), classes))
        return Value(std::move(*elements));
      break;
    case NSClass::Kind::Dictionary: {
      std::optional<ValueArray> keys = decodeValues(inside("NS.keys"), classes);
      std::optional<ValueArray> objects =
          keys ? decodeValues(inside("NS.objects"), classes) : std::nullopt;
      if (!objects)
        break;
      if (keys->size() != objects->size())
        return fail(NSCoderReadCorruptError, "a dictionary has more keys than objects or fewer");
      ValueDictionary dictionary;
      dictionary.reserve(keys->size());
      // Keys and objects pair up by position; when two keys are equal the later pair wins.
      for (size_t i = 0; i < keys->size(); ++i)
        dictionary.insert_or_assign(std::move((*keys)[i]), std::move((*objects)[i]));
      return Value(std::move(dictionary));
    }
    case NSClass::Kind::Coded:
      return decodeCoded(objectClass, entry);
    case NSClass::Kind::Root:
      break;
  }
  return fail(NSCoderReadCorruptError,
              "an object of class '" + objectClass.name() + "' has parts of the wrong type");
}

std::optional<ValueArray> NSKeyedUnarchiver::decodeValues(const Value& references,
                                                          const NSClassSet& classes) {
  if (m_error)
    return std::nullopt;
  if (!references.isArray()) {
    fail(NSCoderReadCorruptError, "a collection without its objects");
    return std::nullopt;
  }
  ValueArray values;
  values.reserve(references.array().size());
  for (const Value& reference : references.array()) {
    const CodedObject element = resolve(reference, "NS.objects", classes, true);
    if (m_error)
      return std::nullopt;
    // The result is a list of plain values, so nil or a Coded object cannot be an element even
    // when its class is allowed; the whole collection is refused rather than shortened.
    if (!element.value()) {
      fail(NSCoderReadCorruptError, element.isNil() ? "a collection holds nil"
                                                    : "a collection holds an object of class '" +
                                                          element.classForCoder()->name() + "'");
      return std::nullopt;
    }
    values.push_back(*element.value());
  }
  return values;
}

// The decoder's key lookups read the parts of entry while m_current points there. It is put back
// before the checks, so the outer object goes on with its own keys, and a recorded error outweighs
// a returned object.
CodedObject NSKeyedUnarchiver::decodeCoded(const NSClass& objectClass, const Value& entry) {
  const Value* outer = std::exchange(m_current, &entry);
  std::shared_ptr<const NSCoding> object = objectClass.decoder()(*this);
  m_current = outer;
  if (m_error)
    return {};
  if (!object)
    return fail(NSCoderReadCorruptError,
                "an object of class '" + objectClass.name() + "' could not be decoded");
  return CodedObject(std::move(object));
}

CodedObject NSKeyedUnarchiver::unarchivedObjectOfClass(const NSClass& objectClass,
                                                       std::span<const uint8_t> data,
                                                       NSErrorPtr* error) {
  return unarchivedObjectOfClasses(NSClassSet{&objectClass}, data, error);
}

CodedObject NSKeyedUnarchiver::unarchivedObjectOfClasses(const NSClassSet& classes,
                                                         std::span<const uint8_t> data,
                                                         NSErrorPtr* error) {
  std::unique_ptr<NSKeyedUnarchiver> unarchiver = initForReadingFromData(data, error);
  if (!unarchiver)
    return {};
  // Recording this error makes the decode call below answer nil at once. A root stored as nil
  // passes this test and comes back as nil with no error, so the two cases differ only in the
  // error.
  if (!unarchiver->containsValueForKey(NSKeyedArchiveRootObjectKey))
    unarchiver->fail(NSCoderValueNotFoundError, "the archive has no root object");
  CodedObject root = unarchiver->decodeObjectOfClassesForKey(classes, NSKeyedArchiveRootObjectKey);
  if (unarchiver->error()) {
    if (error)
      *error = unarchiver->error();
    return {};
  }
  return root;
}

// Every failure comes back as nil, the same as a root that is nil.
CodedObject NSKeyedUnarchiver::unarchiveObjectWithData(std::span<const uint8_t> data) {
  std::unique_ptr<NSKeyedUnarchiver> unarchiver = initForReadingFromData(data, nullptr);
  if (!unarchiver)
    return {};
  unarchiver->setRequiresSecureCoding(false);
  return unarchiver->decodeObjectForKey(NSKeyedArchiveRootObjectKey);
}

}  // namespace platform
