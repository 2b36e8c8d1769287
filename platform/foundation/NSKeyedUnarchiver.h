#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/CodedObject.h"
#include "platform/foundation/NSClass.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/Value.h"

namespace platform {

// Reads keyed archives (see NSKeyedArchiver), made here or elsewhere in the same format: text,
// numbers, bytes and dates, arrays, dictionaries and null, mutable or not, and objects of
// registered classes of our own. Arrays and dictionaries hold values only.
//
// Archives may come from anywhere. Every reference, type and count is checked, and anything that
// does not hold (no keyed archive, a reference out of range, an object of an unknown class, a part
// of the wrong type, an object that contains itself, nesting deeper than
// NSKeyedArchiver::kMaxDepth, shared references that would stand for many times more objects than
// the data holds) ends decoding with an NSCoderReadCorruptError: time and memory stay linear in
// the size of the data. The first error ends decoding; later decode calls answer nil.
//
// With secure coding (the default), an object is decoded only when its class supports secure
// coding and is, or descends from, one of the classes the caller allows (or, inside an object of
// our own, that its class asks for). The elements of an allowed array or dictionary may be text,
// numbers, bytes, dates, arrays, dictionaries and null as well.
class NSKeyedUnarchiver {
 public:
  // An unarchiver of `data`, requiring secure coding; nothing (and `error`, when given, says
  // why) when the data is no keyed archive.
  [[nodiscard]] static std::unique_ptr<NSKeyedUnarchiver> initForReadingFromData(
      std::span<const uint8_t> data,
      NSErrorPtr* error);
  NSKeyedUnarchiver(const NSKeyedUnarchiver&) = delete;
  NSKeyedUnarchiver& operator=(const NSKeyedUnarchiver&) = delete;

  bool requiresSecureCoding() const { return m_requiresSecureCoding; }
  void setRequiresSecureCoding(bool requiresSecureCoding) {
    m_requiresSecureCoding = requiresSecureCoding;
  }
  // What decodeObjectForKey allows with secure coding: the classes of the innermost
  // decodeObjectOfClasses call under way, none at the top level.
  const NSClassSet& allowedClasses() const { return m_allowedClasses; }

  // From the object being decoded (the archive's top level outside a class's decoder). An absent
  // key answers nil, 0 or false without an error.
  CodedObject decodeObjectForKey(std::string_view key);
  CodedObject decodeObjectOfClassForKey(const NSClass& objectClass, std::string_view key);
  CodedObject decodeObjectOfClassesForKey(const NSClassSet& classes, std::string_view key);
  int64_t decodeIntegerForKey(std::string_view key);
  bool decodeBoolForKey(std::string_view key);
  double decodeDoubleForKey(std::string_view key);
  bool containsValueForKey(std::string_view key) const;

  // Ends decoding with `error`, for a class's decoder that finds its parts wrong.
  void failWithError(NSErrorPtr error);
  const NSErrorPtr& error() const { return m_error; }

  // The root object of the archive in `data`, of one of `classes` (or `objectClass`), with secure
  // coding; nil (and `error`, when given, says why) on failure. An archive without a root object
  // is an NSCoderValueNotFoundError; a nil root is no failure.
  static CodedObject unarchivedObjectOfClass(const NSClass& objectClass,
                                             std::span<const uint8_t> data,
                                             NSErrorPtr* error);
  static CodedObject unarchivedObjectOfClasses(const NSClassSet& classes,
                                               std::span<const uint8_t> data,
                                               NSErrorPtr* error);
  // The root object of any class, without secure coding; nil on failure, which it does not say.
  static CodedObject unarchiveObjectWithData(std::span<const uint8_t> data);

 private:
  enum class State : uint8_t { Unread, Reading, Read };
  struct Entry {
    CodedObject object;
    uint64_t expansion =
        0;  // the objects this one stands for, shared ones counted as often as reached
    State state = State::Unread;
  };

  NSKeyedUnarchiver(Value archive, uint64_t dataSize);

  // The object `reference` names, decoded once, checked against `classes` with secure coding.
  // Inside an array or a dictionary, the plain kinds are allowed whatever `classes` says.
  CodedObject resolve(const Value& reference,
                      std::string_view key,
                      const NSClassSet& classes,
                      bool insideCollection);
  const NSClass* classOfEntry(uint64_t index);
  bool isAllowed(const NSClass& objectClass,
                 const NSClassSet& classes,
                 bool insideCollection) const;
  CodedObject decodeEntry(const NSClass& objectClass,
                          const Value& entry,
                          const NSClassSet& classes);
  std::optional<Value> decodeValue(const Value& reference, const NSClassSet& classes);
  std::optional<ValueArray> decodeValues(const Value& references, const NSClassSet& classes);
  CodedObject decodeCoded(const NSClass& objectClass, const Value& entry);
  const Value& part(std::string_view key) const;
  // The number under `key`; nothing when absent, or when it is no number (an error).
  const Value* numberPart(std::string_view key);
  CodedObject fail(int64_t code, std::string reason);

  Value m_archive;              // keeps what the references below point into
  const ValueArray* m_objects;  // the archive's $objects
  const Value* m_current;       // the object being decoded, or $top
  std::vector<Entry> m_entries;
  std::unordered_map<uint64_t, const NSClass*> m_classOfClassEntry;
  NSClassSet m_allowedClasses;
  bool m_requiresSecureCoding = true;
  int m_depth = 0;
  uint64_t m_expansion = 0;  // of the object being decoded, so far
  uint64_t m_maxExpansion;
  NSErrorPtr m_error;
};

}  // namespace platform
