#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/CodedObject.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/Value.h"

namespace platform {

// The key of the root object in an archive made by archivedDataWithRootObject.
inline constexpr std::string_view NSKeyedArchiveRootObjectKey = "root";

// Writes an object graph as a keyed archive: a binary property list whose "$objects" holds every
// object once, the first being "$null" (nil), objects referring to one another by UID; text,
// numbers and bytes stand there plainly, equal ones once, and every other object is a dictionary
// of its parts whose "$class" names its class and the class's ancestry. "$top" holds what was
// encoded at the top level, the root object under NSKeyedArchiveRootObjectKey.
//
// Objects of our own classes are written once each however often they are reached, but a graph
// that reaches an object from inside itself (a cycle) is refused, as is nesting deeper than
// kMaxDepth: what is written here can always be read back. The first failure ends encoding; later
// calls do nothing and encodedData() answers nothing.
class NSKeyedArchiver {
 public:
  static constexpr int kMaxDepth = 512;

  // With `requiresSecureCoding`, an object whose class does not support secure coding is refused.
  explicit NSKeyedArchiver(bool requiresSecureCoding);
  NSKeyedArchiver(const NSKeyedArchiver&) = delete;
  NSKeyedArchiver& operator=(const NSKeyedArchiver&) = delete;

  bool requiresSecureCoding() const { return m_requiresSecureCoding; }

  // Into the object being encoded (the archive's top level outside encodeWithCoder). Keys are the
  // class's own and never start with "$", which the archive keeps for itself.
  void encodeObject(const CodedObject& object, std::string_view key);
  void encodeInteger(int64_t value, std::string_view key);
  void encodeBool(bool value, std::string_view key);
  void encodeDouble(double value, std::string_view key);

  // Ends encoding and answers the archive, or nothing when encoding failed (error() says why).
  [[nodiscard]] std::optional<Bytes> encodedData();
  const NSErrorPtr& error() const { return m_error; }

  // The archive of `object` under the root key, or nothing (and `error`, when given, says why).
  [[nodiscard]] static std::optional<Bytes> archivedDataWithRootObject(const CodedObject& object,
                                                                       bool requiringSecureCoding,
                                                                       NSErrorPtr* error);
  // The same without secure coding, for classes that do not support it; failures say nothing.
  [[nodiscard]] static std::optional<Bytes> archivedDataWithRootObject(const CodedObject& object);

 private:
  struct StrictHash {
    size_t operator()(const Value& value) const;
  };
  // Equal and of one type: 2, 2.0 and true are three objects.
  struct StrictEqual {
    bool operator()(const Value& a, const Value& b) const;
  };

  void encode(std::string_view key, Value value);
  // The UID of `object` in $objects, written now if it is not there yet; nothing on failure.
  std::optional<uint64_t> reference(const CodedObject& object);
  std::optional<uint64_t> referenceValue(const Value& value);
  std::optional<uint64_t> referenceCoded(const std::shared_ptr<const NSCoding>& object);
  bool referenceAll(const ValueArray& values, ValueArray& uids);
  uint64_t reserveObject();
  // Finishes the object reserved at `index`, naming its class.
  void setObject(uint64_t index, ValueDictionary parts, const NSClass& objectClass);
  uint64_t classReference(const NSClass& objectClass);
  std::nullopt_t fail(int64_t code, std::string reason);

  bool m_requiresSecureCoding;
  ValueArray m_objects{Value("$null")};
  ValueDictionary m_top;
  ValueDictionary* m_current = &m_top;  // the parts of the object being encoded
  std::unordered_map<Value, uint64_t, StrictHash, StrictEqual> m_plainObjects;
  // Held until the archiver goes, so that no other object can take an address written here.
  std::unordered_map<const NSCoding*, std::pair<uint64_t, std::shared_ptr<const NSCoding>>>
      m_codedObjects;
  std::vector<const NSCoding*>
      m_encoding;  // objects of our own classes being encoded, outermost first
  std::unordered_map<const NSClass*, uint64_t> m_classes;
  std::optional<uint64_t> m_null;
  int m_depth = 0;
  NSErrorPtr m_error;
  std::optional<Bytes> m_data;
  bool m_finished = false;
};

}  // namespace platform
