#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform {

class Value;
struct ValueHash {
  size_t operator()(const Value& value) const;
};
using ValueArray = std::vector<Value>;
using ValueDictionary = std::unordered_map<Value, Value, ValueHash>;
using Bytes = std::vector<uint8_t>;

// The one value model of the platform: what property lists, keyed archives, user defaults, image
// properties and locked dictionaries hold. A Value is a value: copying one shares its storage and
// changing a copy never shows in another (containers copy on write).
//
// Equality: text by its UTF-8 bytes, dates by time, numbers by numeric value across integers and
// reals (2 == 2.0, as number objects compare), booleans only with booleans.
class Value {
 public:
  enum class Type { Null, String, Integer, Real, Boolean, Date, Data, Array, Dictionary, UID };

  Value() = default;
  Value(std::string text);
  Value(std::string_view text) : Value(std::string(text)) {}
  Value(const char* text) : Value(std::string(text)) {}
  Value(ValueArray array);
  Value(ValueDictionary dictionary);
  Value(Bytes bytes);

  static Value integer(int64_t number);
  // Integers up to 2^64 - 1, as property lists carry them.
  static Value unsignedInteger(uint64_t number);
  static Value real(double number);
  static Value boolean(bool flag);
  // A point in time, in seconds since 2001-01-01 00:00:00 UTC.
  static Value date(double secondsSinceReferenceDate);
  // A keyed archive's object reference.
  static Value uid(uint64_t number);

  Type type() const;
  bool isNull() const { return type() == Type::Null; }
  bool isString() const { return type() == Type::String; }
  bool isNumber() const;
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Typed access; asking a value of another type is a programming error.
  const std::string& string() const;
  int64_t integerValue() const;  // reals truncate, booleans give 0 or 1
  uint64_t unsignedIntegerValue() const;
  bool isUnsignedBeyondInt64() const;
  double realValue() const;
  bool boolValue() const;
  double dateValue() const;
  const Bytes& data() const;
  uint64_t uidValue() const;
  const ValueArray& array() const;
  const ValueDictionary& dictionary() const;
  ValueArray& mutableArray();
  ValueDictionary& mutableDictionary();

  // Lenient access for reading outside input: nullopt or null when the type differs.
  std::optional<std::string> stringIfPresent() const;
  std::optional<double> numberIfPresent() const;
  // The dictionary's value for `key`, or null when absent or when this is not a dictionary.
  const Value& operator[](const Value& key) const;

  // The text form of the value, in the platform's style: dictionaries as { key = value; }.
  std::string description() const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
  size_t hash() const;

 private:
  struct Integer {
    uint64_t bits;
    bool unsignedBeyondInt64;
  };
  struct Real {
    double number;
  };
  struct Boolean {
    bool flag;
  };
  struct Date {
    double seconds;
  };
  struct UID {
    uint64_t number;
  };
  using Storage = std::variant<std::monostate, std::shared_ptr<const std::string>, Integer, Real,
                               Boolean, Date, std::shared_ptr<Bytes>, std::shared_ptr<ValueArray>,
                               std::shared_ptr<ValueDictionary>, UID>;
  explicit Value(Storage storage) : m_storage(std::move(storage)) {}
  void describe(std::string& out, int indent) const;

  Storage m_storage;
};

}  // namespace platform
