/*
 * Implements a tagged value whose variant holds small kinds inline and text, bytes, arrays and
 * dictionaries behind shared pointers, so copying one costs a reference count rather than a deep
 * copy. Typed reads check the kind first, and changes to a container go through the two mutable
 * accessors, which detach it from other holders before handing out a reference. Equality and
 * hashing work as a pair because dictionaries use values as keys, so a change to one needs a
 * matching change to the other. The text form is built by walking the same tree recursively.
 */
#include "platform/foundation/Value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

#include "platform/base/Check.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/NSDate.h"

namespace platform {

size_t ValueHash::operator()(const Value& value) const {
  return value.hash();
}

Value::Value(std::string text) : m_storage(std::make_shared<const std::string>(std::move(text))) {}
Value::Value(ValueArray array) : m_storage(std::make_shared<ValueArray>(std::move(array))) {}
Value::Value(ValueDictionary dictionary)
    : m_storage(std::make_shared<ValueDictionary>(std::move(dictionary))) {}
Value::Value(Bytes bytes) : m_storage(std::make_shared<Bytes>(std::move(bytes))) {}

// Keeps the two's complement bits, so -1 is stored as 2^64 - 1 with the flag false; only the flag
// tells the two numbers apart.
Value Value::integer(int64_t number) {
  return Value(Storage(Integer{static_cast<uint64_t>(number), false}));
}
Value Value::unsignedInteger(uint64_t number) {
  // The flag is set only above 2^63 - 1, so a smaller number such as 5 is stored exactly as
  // integer(5) stores it and compares equal to it.
  return Value(Storage(Integer{number, number > uint64_t(std::numeric_limits<int64_t>::max())}));
}
Value Value::real(double number) {
  return Value(Storage(Real{number}));
}
Value Value::boolean(bool flag) {
  return Value(Storage(Boolean{flag}));
}
Value Value::date(double secondsSinceReferenceDate) {
  return Value(Storage(Date{secondsSinceReferenceDate}));
}
Value Value::uid(uint64_t number) {
  return Value(Storage(UID{number}));
}

Value::Type Value::type() const {
  // The variant's index is the type, so the enumerators of Type and the alternatives of Storage
  // must stay in the same order; a new kind goes at the same position in both.
  return static_cast<Type>(m_storage.index());
}

bool Value::isNumber() const {
  const Type t = type();
  return t == Type::Integer || t == Type::Real || t == Type::Boolean;
}

const std::string& Value::string() const {
  LX_CHECK(type() == Type::String);
  return *std::get<std::shared_ptr<const std::string>>(m_storage);
}

int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Integer:
      // An integer beyond the signed range wraps here: 2^64 - 1 comes back as -1. Callers that may
      // meet one ask isUnsignedBeyondInt64() first, as describe does.
      return static_cast<int64_t>(std::get<Integer>(m_storage).bits);
    case Type::Real: {
      const double d = std::get<Real>(m_storage).number;
      // Converting NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and
      // the rest is clamped. The literal is 2^63, the first double above the signed range. Within
      // it the fraction is dropped, so -2.7 gives -2.
      if (std::isnan(d))
        return 0;
      if (d >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
      if (d <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d);
    }
    case Type::Boolean:
      return std::get<Boolean>(m_storage).flag ? 1 : 0;
    default:
      LX_CHECK(isNumber());
      return 0;
  }
}

// Integers give their raw bits, so -1 reads as 2^64 - 1. Reals pass through the signed conversion
// and are therefore capped at 2^63 - 1, even when they would fit in 64 unsigned bits.
uint64_t Value::unsignedIntegerValue() const {
  if (type() == Type::Integer)
    return std::get<Integer>(m_storage).bits;
  return static_cast<uint64_t>(integerValue());
}

bool Value::isUnsignedBeyondInt64() const {
  return type() == Type::Integer && std::get<Integer>(m_storage).unsignedBeyondInt64;
}

double Value::realValue() const {
  switch (type()) {
    case Type::Integer: {
      // The flag decides how the bits are read. Integers of magnitude above 2^53 may be rounded,
      // since a double has 53 bits of precision.
      const Integer& i = std::get<Integer>(m_storage);
      return i.unsignedBeyondInt64 ? static_cast<double>(i.bits)
                                   : static_cast<double>(static_cast<int64_t>(i.bits));
    }
    case Type::Real:
      return std::get<Real>(m_storage).number;
    case Type::Boolean:
      return std::get<Boolean>(m_storage).flag ? 1.0 : 0.0;
    default:
      LX_CHECK(isNumber());
      return 0;
  }
}

bool Value::boolValue() const {
  if (type() == Type::Boolean)
    return std::get<Boolean>(m_storage).flag;
  return realValue() != 0;
}

double Value::dateValue() const {
  LX_CHECK(type() == Type::Date);
  return std::get<Date>(m_storage).seconds;
}

const Bytes& Value::data() const {
  LX_CHECK(type() == Type::Data);
  return *std::get<std::shared_ptr<Bytes>>(m_storage);
}

uint64_t Value::uidValue() const {
  LX_CHECK(type() == Type::UID);
  return std::get<UID>(m_storage).number;
}

const ValueArray& Value::array() const {
  LX_CHECK(type() == Type::Array);
  return *std::get<std::shared_ptr<ValueArray>>(m_storage);
}

const ValueDictionary& Value::dictionary() const {
  LX_CHECK(type() == Type::Dictionary);
  return *std::get<std::shared_ptr<ValueDictionary>>(m_storage);
}

ValueArray& Value::mutableArray() {
  LX_CHECK(type() == Type::Array);
  auto& shared = std::get<std::shared_ptr<ValueArray>>(m_storage);
  // Clones only when another Value holds the same array. The clone is shallow: nested containers
  // stay shared until they are changed through their own mutable accessor. Don't keep the returned
  // reference across a copy of this Value, since writing through it afterwards would show in the
  // copy.
  if (shared.use_count() > 1)
    shared = std::make_shared<ValueArray>(*shared);
  return *shared;
}

ValueDictionary& Value::mutableDictionary() {
  LX_CHECK(type() == Type::Dictionary);
  auto& shared = std::get<std::shared_ptr<ValueDictionary>>(m_storage);
  // The same detaching as in mutableArray(), with the same limit on how long the reference may be
  // kept.
  if (shared.use_count() > 1)
    shared = std::make_shared<ValueDictionary>(*shared);
  return *shared;
}

std::optional<std::string> Value::stringIfPresent() const {
  if (type() != Type::String)
    return std::nullopt;
  return string();
}

std::optional<double> Value::numberIfPresent() const {
  if (!isNumber())
    return std::nullopt;
  return realValue();
}

// A miss returns a reference to one shared null, so lookups can be chained: v["a"]["b"] is null
// when "a" is absent. A hit refers into this dictionary's storage and lasts only as long as that
// entry.
const Value& Value::operator[](const Value& key) const {
  static const NoDestructor<Value> null;
  if (type() != Type::Dictionary)
    return *null;
  const ValueDictionary& d = dictionary();
  auto it = d.find(key);
  return it == d.end() ? *null : it->second;
}

bool Value::operator==(const Value& other) const {
  const Type a = type(), b = other.type();
  if ((a == Type::Integer || a == Type::Real) && (b == Type::Integer || b == Type::Real)) {
    // Two integers are compared exactly, because 2^53 and 2^53 + 1 would become the same double.
    // The flag has to match too, or -1 would equal 2^64 - 1.
    if (a == Type::Integer && b == Type::Integer) {
      const Integer& x = std::get<Integer>(m_storage);
      const Integer& y = std::get<Integer>(other.m_storage);
      return x.bits == y.bits && x.unsignedBeyondInt64 == y.unsignedBeyondInt64;
    }
    return realValue() == other.realValue();
  }
  // Booleans skip the numeric branch above, so boolean(true) and integer(1) differ here by type.
  if (a != b)
    return false;
  switch (a) {
    case Type::Null:
      return true;
    case Type::String:
      return string() == other.string();
    case Type::Boolean:
      return boolValue() == other.boolValue();
    case Type::Date:
      return dateValue() == other.dateValue();
    case Type::Data:
      return data() == other.data();
    case Type::Array:
      return array() == other.array();
    case Type::Dictionary:
      return dictionary() == other.dictionary();
    case Type::UID:
      return uidValue() == other.uidValue();
    default:
      return false;
  }
}

// Nothing is cached: hashing a container visits everything nested in it on each call.
size_t Value::hash() const {
  auto mix = [](size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
  switch (type()) {
    case Type::Null:
      return 0;
    case Type::String:
      return std::hash<std::string>()(string());
    case Type::Integer:
    case Type::Real: {
      // Equal numbers hash alike, whichever of the two kinds holds them.
      const double d = realValue();
      if (type() == Type::Integer && !isUnsignedBeyondInt64())
        return std::hash<int64_t>()(integerValue());
      // A whole real hashes as the integer it equals, so 2.0 finds the key 2. The bound keeps the
      // cast inside the int64 range; fractions, NaN and infinities go to the double hash below.
      if (d == std::trunc(d) && std::abs(d) < 9.2e18)
        return std::hash<int64_t>()(static_cast<int64_t>(d));
      return std::hash<double>()(d);
    }
    case Type::Boolean:
      return boolValue() ? 0x51ed27 : 0x51ed26;
    case Type::Date:
      return std::hash<double>()(dateValue()) ^ 0xda7e;
    case Type::Data: {
      size_t h = 0xda7a;
      for (uint8_t byte : data())
        h = h * 131 + byte;
      return h;
    }
    case Type::Array: {
      size_t h = array().size();
      for (const Value& v : array())
        h = mix(h, v.hash());
      return h;
    }
    case Type::Dictionary: {
      size_t h = dictionary().size();
      // Equal dictionaries may iterate in different orders, so entry hashes are added up. Within
      // an entry, mix treats key and value differently, so swapping them generally changes the
      // result.
      for (const auto& [k, v] : dictionary())
        h += mix(k.hash(), v.hash());  // order-independent
      return h;
    }
    case Type::UID:
      return std::hash<uint64_t>()(uidValue()) ^ 0x0d1d;
  }
  return 0;
}

namespace {
// Bytes from 0x80 up, which make up non-ASCII UTF-8 characters, need no quotes. The loop variable
// is unsigned because isalnum is undefined for negative values other than EOF.
bool needsQuotes(const std::string& text) {
  if (text.empty())
    return true;
  for (unsigned char c : text) {
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '-' || c >= 0x80))
      return true;
  }
  return false;
}

void appendQuoted(std::string& out, const std::string& text) {
  if (!needsQuotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    // A newline is written as a backslash and an n, keeping quoted text on one line; other control
    // characters pass through unchanged.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
}

// Tries 1 to 16 significant digits and takes the first that reads back equal; 17 are enough for
// any double. 0.25 fails as "0.2" and returns "0.25", while 100 already succeeds as "1e+02". NaN
// equals nothing, so it falls through to the 17-digit buffer.
std::string formatReal(double number) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", number);
  // The shortest text that reads back as the same number.
  for (int precision = 1; precision < 17; ++precision) {
    char shorter[40];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, number);
    if (std::strtod(shorter, nullptr) == number)
      return shorter;
  }
  return buffer;
}
}  // namespace

std::string Value::description() const {
  std::string out;
  describe(out, 0);
  return out;
}

// The caller has already placed the cursor, so only inner lines and the closing bracket are
// padded, four spaces a level. An array of 1 and 2 at level 0 gives "(", "    1,", "    2" and ")"
// on four lines.
void Value::describe(std::string& out, int indent) const {
  const std::string pad(static_cast<size_t>(indent) * 4, ' ');
  switch (type()) {
    case Type::Null:
      out += "<null>";
      return;
    case Type::String:
      appendQuoted(out, string());
      return;
    case Type::Integer:
      out += isUnsignedBeyondInt64() ? std::to_string(unsignedIntegerValue())
                                     : std::to_string(integerValue());
      return;
    case Type::Real:
      out += formatReal(realValue());
      return;
    case Type::Boolean:
      out += boolValue() ? "1" : "0";
      return;
    case Type::Date:
      out += NSDate::dateWithTimeIntervalSinceReferenceDate(dateValue()).description();
      return;
    case Type::Data: {
      static const char* hex = "0123456789abcdef";
      out += '{';
      out += "length = " + std::to_string(data().size()) + ", bytes = 0x";
      // Shows at most 32 bytes, high half first, so 0x4F prints as "4f"; the length above still
      // gives the full size.
      for (size_t i = 0; i < data().size() && i < 32; ++i) {
        out += hex[data()[i] >> 4];
        out += hex[data()[i] & 15];
      }
      if (data().size() > 32)
        out += "...";
      out += '}';
      return;
    }
    case Type::Array:
      out += "(\n";
      for (size_t i = 0; i < array().size(); ++i) {
        out += pad + "    ";
        array()[i].describe(out, indent + 1);
        out += i + 1 < array().size() ? ",\n" : "\n";
      }
      out += pad + ")";
      return;
    case Type::Dictionary:
      out += "{\n";
      // Entries come in the hash map's order, which is unspecified, so equal dictionaries can
      // print differently.
      for (const auto& [key, value] : dictionary()) {
        out += pad + "    ";
        key.describe(out, indent + 1);
        out += " = ";
        value.describe(out, indent + 1);
        out += ";\n";
      }
      out += pad + "}";
      return;
    case Type::UID:
      out += "<UID " + std::to_string(uidValue()) + ">";
      return;
  }
}

}  // namespace platform
