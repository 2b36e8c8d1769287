/*
 * Tests binary property lists from three sides: exchanged with Python's plistlib, encoded and
 * decoded again, and laid out byte by byte to be malformed, cyclic or far larger than what they
 * hold. Thin wrappers call the serializer on memory or on a file, while other helpers write
 * header, objects, offset table and trailer themselves, so that the decoder's limits are tested
 * without help from the encoder. Refused input must give no value and, where the caller passes a
 * place for it, an error.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/FileDescriptor.h"
#include "platform/testing/HostilePropertyList.h"
#include "platform/testing/Python.h"
#include "platform/testing/ScopedTemporaryDirectory.h"

using platform::Bytes;
using platform::FileDescriptor;
using platform::NSErrorPtr;
using platform::NSPropertyListSerialization;
using platform::Value;
using platform::ValueArray;
using platform::ValueDictionary;
using platform::testing::HostilePropertyList;

namespace {

// Gives no value when the list is refused; `error` may be left out by callers that only need the
// outcome.
std::optional<Bytes> encode(const Value& value, NSErrorPtr* error = nullptr) {
  return NSPropertyListSerialization::dataWithPropertyList(
      value, platform::NSPropertyListBinaryFormat_v1_0, 0, error);
}

std::optional<Value> decode(const Bytes& data, NSErrorPtr* error = nullptr) {
  return NSPropertyListSerialization::propertyListWithData(
      data, platform::NSPropertyListMutableContainersAndLeaves, nullptr, error);
}

// Takes the descriptor path rather than the in-memory one, so tests can hold both readers to the
// same result.
std::optional<Value> decodeFile(const std::string& path, NSErrorPtr* error = nullptr) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return NSPropertyListSerialization::propertyListWithFileDescriptor(
      file.get(), platform::NSPropertyListMutableContainersAndLeaves, nullptr, error);
}

// The stream is a temporary and closes at the end of the statement, so the file is complete when
// this returns.
void writeFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Wraps an empty array `depth` times, which makes depth + 1 arrays in all: nested(2) is [[[]]].
// The innermost one lies `depth` levels below the root.
Value nested(int depth) {
  Value value = Value(ValueArray{});
  for (int i = 0; i < depth; ++i)
    value = Value(ValueArray{value});
  return value;
}

// ---- Interchange with Python's plistlib ------------------------------------------------------

// The same list as the Python sample below, object for object.
const char* kPythonSample = R"(
import datetime, plistlib
shared = [1, "two"]
sample = {
    "integers": [0, 1, 255, 256, 65535, 65536, 2**32, 2**63 - 1, 2**63, 2**64 - 1, -1, -2**63],
    "reals": [0.5, -1e300, 3.0, 1e-310],
    "booleans": [True, False],
    "date": datetime.datetime(2020, 3, 14, 9, 26, 53, 500000),
    "old date": datetime.datetime(1901, 1, 1),
    "data": b"\x00\xffbinary",
    "empty data": b"",
    "ascii": "hello",
    "unicode": "Gr\u00fc\u00dfe, \u6771\u4eac \U0001F600",
    "empty": "",
    "long text": "x" * 300,
    "uids": [plistlib.UID(7), plistlib.UID(300), plistlib.UID(2**40)],
    "nested": {"a": [[], {}, [{"b": [1, {"c": "d"}]}]]},
    "many": ["item %d" % i for i in range(300)],
    "shared": [shared, shared],
}
)";

Value sampleValue() {
  ValueArray integers;
  // Pairs such as 255 and 256, or 65535 and 65536, lie on either side of the point where an
  // integer needs more bytes.
  for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{255}, int64_t{256}, int64_t{65535},
                    int64_t{65536}, int64_t{1} << 32, INT64_MAX})
    integers.push_back(Value::integer(n));
  // From 2^63 on a number no longer fits int64_t. The order matters too: the reading test expects
  // UINT64_MAX at index 9.
  integers.push_back(Value::unsignedInteger(uint64_t{1} << 63));
  integers.push_back(Value::unsignedInteger(UINT64_MAX));
  integers.push_back(Value::integer(-1));
  integers.push_back(Value::integer(INT64_MIN));
  ValueArray many;
  for (int i = 0; i < 300; ++i)
    many.push_back(Value("item " + std::to_string(i)));
  // One value placed twice, as the Python sample places one list object twice.
  const Value shared = Value(ValueArray{Value::integer(1), Value("two")});
  ValueDictionary innermost = {{Value("c"), Value("d")}};
  ValueDictionary b = {{Value("b"), Value(ValueArray{Value::integer(1), Value(innermost)})}};
  ValueDictionary a = {{Value("a"), Value(ValueArray{Value(ValueArray{}), Value(ValueDictionary{}),
                                                     Value(ValueArray{Value(b)})})}};
  // Dates are seconds from the start of 2001 in UTC. 14 March 2020 is 7012 days later, 605836800
  // s, and 09:26:53.5 adds 34013.5, giving 605870813.5. The start of 1901 is 36525 days earlier,
  // hence the negative number.
  return Value(ValueDictionary{
      {Value("integers"), Value(integers)},
      {Value("reals"), Value(ValueArray{Value::real(0.5), Value::real(-1e300), Value::real(3.0),
                                        Value::real(1e-310)})},
      {Value("booleans"), Value(ValueArray{Value::boolean(true), Value::boolean(false)})},
      {Value("date"), Value::date(605870813.5)},
      {Value("old date"), Value::date(-3155760000.0)},
      {Value("data"), Value(Bytes{0x00, 0xff, 'b', 'i', 'n', 'a', 'r', 'y'})},
      {Value("empty data"), Value(Bytes{})},
      {Value("ascii"), Value("hello")},
      {Value("unicode"), Value("Grüße, 東京 😀")},
      {Value("empty"), Value("")},
      {Value("long text"), Value(std::string(300, 'x'))},
      {Value("uids"),
       Value(ValueArray{Value::uid(7), Value::uid(300), Value::uid(uint64_t{1} << 40)})},
      {Value("nested"), Value(a)},
      {Value("many"), Value(many)},
      {Value("shared"), Value(ValueArray{shared, shared})},
  });
}

class PythonInterchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A trivial script probes for an interpreter; skipping in SetUp keeps the test body from
    // running without one.
    if (!platform::testing::runPython("pass"))
      GTEST_SKIP() << "python3 is not available";
  }
  platform::testing::ScopedTemporaryDirectory folder;
};

TEST_F(PythonInterchangeTest, ReadsWhatPlistlibWrites) {
  const std::string path = folder.file("python.plist");
  // The script defines `sample` first and then writes it to the path it receives as its first
  // argument.
  const auto run = platform::testing::runPython(
      std::string(kPythonSample) +
          "import sys\nopen(sys.argv[1], 'wb').write(plistlib.dumps(sample, "
          "fmt=plistlib.FMT_BINARY))\n",
      {path});
  ASSERT_TRUE(run && run->exitStatus == 0);
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  NSErrorPtr error;
  const std::optional<Value> decoded = decode(data, &error);
  ASSERT_TRUE(decoded) << error->localizedDescription();
  const Value expected = sampleValue();
  // Entry by entry first, so that a failure names its key; the comparison of the whole afterwards
  // also catches keys that should not be there.
  for (const auto& [key, value] : expected.dictionary())
    EXPECT_EQ((*decoded)[key], value) << key.string();
  EXPECT_EQ(*decoded, expected);
  EXPECT_EQ(decodeFile(path), expected);
  // Equal numbers of two kinds must keep their kind.
  EXPECT_EQ((*decoded)[Value("reals")].array()[2].type(), Value::Type::Real);
  // Read as a signed number, the same eight bytes would be -1.
  EXPECT_EQ((*decoded)[Value("integers")].array()[9].unsignedIntegerValue(), UINT64_MAX);
}

TEST_F(PythonInterchangeTest, PlistlibReadsWhatWeWrite) {
  const std::string path = folder.file("ours.plist");
  const std::optional<Bytes> data = encode(sampleValue());
  ASSERT_TRUE(data);
  writeFile(path, *data);
  // The script compares repr as well as value because Python holds 1 == True and 3.0 == 3: a
  // number that changed its kind would pass the first comparison alone.
  const auto run = platform::testing::runPython(std::string(kPythonSample) + R"(
import sys
ours = plistlib.loads(open(sys.argv[1], 'rb').read())
for key in sample:
    if ours.get(key) != sample[key] or repr(ours.get(key)) != repr(sample[key]):
        print("differs:", key, repr(ours.get(key))[:200])
if set(ours) != set(sample):
    print("keys differ")
print("done")
)",
                                                {path});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exitStatus, 0);
  // Differences are printed before "done", so this exact output means that none was found and that
  // the script reached its end.
  EXPECT_EQ(run->output, "done\n");
}

// ---- Encoding --------------------------------------------------------------------------------

uint64_t objectCount(const Bytes& data) {
  uint64_t count = 0;
  // The count is the big-endian 64-bit field at bytes 8 to 15 of the 32-byte trailer, which is 24
  // to 17 bytes before the end. Data shorter than 24 bytes would make the start index wrap.
  for (size_t i = data.size() - 24; i < data.size() - 16; ++i)
    count = count << 8 | data[i];
  return count;
}

TEST(NSPropertyListSerializationTest, EqualTextsAndNumbersAreWrittenOnce) {
  ValueDictionary map;
  for (int i = 0; i < 1000; ++i)
    map.emplace(Value("IMG_" + std::to_string(i) + ".CR2"), Value("{6000, 4000}"));
  // The repeated 2 must be merged, while 2 and 2.0, or true and 1, must not: a writer that looked
  // only at numeric value would confuse them.
  map.emplace(Value("two"), Value(ValueArray{Value::integer(2), Value::real(2.0), Value::integer(2),
                                             Value::boolean(true), Value::integer(1)}));
  const std::optional<Bytes> data = encode(Value(map));
  ASSERT_TRUE(data);
  // The root, 1001 keys, the shared size text, the array, and 2, 2.0, true and 1 once each.
  EXPECT_EQ(objectCount(*data), 1u + 1001 + 1 + 1 + 4);
  const std::optional<Value> decoded = decode(*data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, Value(map));
  const ValueArray& two = (*decoded)[Value("two")].array();
  EXPECT_EQ(two[0].type(), Value::Type::Integer);
  EXPECT_EQ(two[1].type(), Value::Type::Real);
  EXPECT_EQ(two[3].type(), Value::Type::Boolean);
}

TEST(NSPropertyListSerializationTest, RoundTripsContainersAtTheDepthLimit) {
  const Value deepest = nested(NSPropertyListSerialization::kMaxDepth);
  const std::optional<Bytes> data = encode(deepest);
  ASSERT_TRUE(data);
  // An empty optional is unequal to any value, so a refusal on reading fails here as well.
  EXPECT_EQ(decode(*data), deepest);
  EXPECT_EQ(decode(*encode(Value(ValueDictionary{}))), Value(ValueDictionary{}));
  EXPECT_EQ(decode(*encode(Value("top-level text"))), Value("top-level text"));
}

TEST(NSPropertyListSerializationTest, RefusesWhatAPropertyListCannotCarry) {
  // Both bad texts break UTF-8 in their own way: E9 opens a three-byte sequence whose other bytes
  // are absent, and ED A0 80 spells U+D800, a surrogate. The last case is one level deeper than
  // the value the depth test encodes successfully.
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"null", Value()},
      {"null inside", Value(ValueArray{Value::integer(1), Value()})},
      {"key that is not text", Value(ValueDictionary{{Value::integer(1), Value("one")}})},
      {"text that is not UTF-8", Value(std::string("caf\xe9"))},
      {"a lone surrogate in UTF-8", Value(std::string("\xed\xa0\x80"))},
      {"nesting beyond the limit", nested(NSPropertyListSerialization::kMaxDepth + 1)},
  };
  for (const auto& c : cases) {
    NSErrorPtr error;
    EXPECT_FALSE(encode(c.value, &error)) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code(), platform::NSPropertyListWriteInvalidError) << c.name;
  }
  // Only the binary format is accepted for writing here; a value that is fine in itself is refused
  // when XML is asked for.
  EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(
      Value("x"), platform::NSPropertyListXMLFormat_v1_0, 0, nullptr));
}

// ---- Decoding files from anywhere ------------------------------------------------------------

// Lays out a binary property list from raw objects, each already encoded with one-byte
// references; `patch` may then break the result.
Bytes assemble(const std::vector<Bytes>& objects, uint64_t top = 0) {
  Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (const Bytes& object : objects) {
    // Offsets count from the start of the data, so the first object is at 8, just after the
    // header.
    offsets.push_back(out.size());
    out.insert(out.end(), object.begin(), object.end());
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) {
    // Two big-endian bytes, so each object must start below 65536. The table itself may lie
    // further on, as its position takes eight bytes in the trailer.
    out.push_back(static_cast<uint8_t>(offset >> 8));
    out.push_back(static_cast<uint8_t>(offset));
  }
  auto append64 = [&](uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(v >> shift));
  };
  // The trailer is 32 bytes: six zeros, the two widths, then object count, root index and table
  // position as 64-bit numbers. Readers find it from the end, so nothing may follow it.
  out.insert(out.end(), 6, 0);
  out.push_back(2);  // offsets: two bytes
  out.push_back(1);  // references: one byte
  append64(objects.size());
  append64(top);
  append64(table);
  return out;
}

// `fieldOffset` counts from the start of the trailer: 8 is the object count, 16 the root and 24
// the table position. The value is stored with its highest byte first.
void setTrailerField(Bytes& data, size_t fieldOffset, uint64_t value) {
  for (int i = 0; i < 8; ++i)
    data[data.size() - 32 + fieldOffset + i] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

// Each level is an array that refers to the next level twice; decoded naively it would stand
// for 2^levels leaves.
Bytes sharedReferenceBomb(int levels) {
  // Array i refers to object i + 1, and the last object is an empty text. With 30 levels, 31
  // objects in 91 bytes would unfold into 2^30 leaves. References are one byte, so `levels` must
  // not exceed 255.
  std::vector<Bytes> objects;
  for (int i = 0; i < levels; ++i)
    objects.push_back({0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
  objects.push_back({0x50});  // ""
  return assemble(objects);
}

// A chain of arrays nested `levels` deep, with two-byte references.
Bytes deepChain(int levels) {
  Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  for (int i = 0; i < levels; ++i) {
    // An array of one element, followed by a reference in three bytes: 100000 levels need indices
    // above 65535. This is also why the chain is not built with assemble().
    out.push_back(0xA1);
    out.push_back(static_cast<uint8_t>((i + 1) >> 16));
    out.push_back(static_cast<uint8_t>((i + 1) >> 8));
    out.push_back(static_cast<uint8_t>(i + 1));
  }
  out.push_back(0x50);
  const uint64_t table = out.size();
  for (int i = 0; i <= levels; ++i) {
    // Each array takes four bytes, so object 2 starts at 8 + 4 * 2 = 16. The loop runs to `levels`
    // inclusive because the closing text needs an entry too.
    const uint64_t offset = 8 + 4 * static_cast<uint64_t>(i);
    out.push_back(static_cast<uint8_t>(offset >> 16));
    out.push_back(static_cast<uint8_t>(offset >> 8));
    out.push_back(static_cast<uint8_t>(offset));
  }
  out.insert(out.end(), 6, 0);
  // Offset width and reference width, three bytes each, matching what was written above.
  out.push_back(3);
  out.push_back(3);
  for (uint64_t v : {uint64_t(levels) + 1, uint64_t{0}, table})
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(v >> shift));
  return out;
}

// Many data objects that overlap the same bytes, each claiming 64 KB.
Bytes overlappingData() {
  std::vector<Bytes> objects;
  // The marker's low half F says that the count follows as an integer object: 10 is a one-byte
  // integer, here 200. The references 1 to 200 come after it.
  Bytes root = {0xAF, 0x10, 200};
  for (int i = 1; i <= 200; ++i)
    root.push_back(static_cast<uint8_t>(i));
  objects.push_back(root);
  // Data whose count follows in two bytes: FFF0 is 65520, matching the bytes added next.
  Bytes blob = {0x4F, 0x11, 0xFF, 0xF0};
  blob.resize(blob.size() + 0xFFF0, 'a');
  objects.push_back(blob);
  Bytes data = assemble(objects);
  // Point objects 2..200 at the same blob as object 1.
  const size_t table = data.size() - 32 - 2 * objects.size();
  // Keeps everything up to and including both entries. The second one, at table + 2, is the blob's
  // offset and is repeated for the 199 further objects.
  Bytes widened(data.begin(), data.begin() + table + 4);
  for (int i = 2; i <= 200; ++i) {
    widened.push_back(data[table + 2]);
    widened.push_back(data[table + 3]);
  }
  widened.insert(widened.end(), data.end() - 32, data.end());
  // The table still starts where it did, so only the count changes, from 2 to 201. The root then
  // claims 200 times 65520 bytes, about 13 MB, out of a file of some 66 KB.
  setTrailerField(widened, 8, 201);
  return widened;
}

TEST(NSPropertyListSerializationTest, ReadsHandMadeForms) {
  // A 4-byte real, an integer count after 0xF, and a dictionary whose key is shared.
  const Bytes data = assemble({
      {0xA3, 1, 2, 3},
      {0x22, 0x3F, 0xC0, 0x00, 0x00},  // 1.5 as a float
      {0x4F, 0x10, 0x03, 'a', 'b', 'c'},
      {0xD1, 4, 4},
      {0x51, 'k'},
  });
  const std::optional<Value> decoded = decode(data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, Value(ValueArray{Value::real(1.5), Value(Bytes{'a', 'b', 'c'}),
                                       Value(ValueDictionary{{Value("k"), Value("k")}})}));
}

TEST(NSPropertyListSerializationTest, RefusesMalformedAndHostileData) {
  // The list ["a", 5]. Its objects start at 8, 11 and 13, the offset table at 15 and the trailer
  // at 21, 53 bytes in all.
  const Bytes valid = assemble({{0xA2, 1, 2}, {0x51, 'a'}, {0x10, 0x05}});
  // The base must be readable, or the patched cases below would be refused for some other reason
  // than the one they name.
  ASSERT_TRUE(decode(valid));
  auto patched = [&](size_t fieldOffset, uint64_t value) {
    Bytes data = valid;
    setTrailerField(data, fieldOffset, value);
    return data;
  };
  // Takes the data by value, so each case changes its own copy and `valid` stays whole.
  auto withByte = [&](Bytes data, size_t index, uint8_t value) {
    data[index] = value;
    return data;
  };
  // The byte before the trailer is the low half of the last offset: F0 moves that object from 13
  // to 240, past the end. Bytes 6 and 7 of the trailer are the offset and reference widths.
  const size_t trailer = valid.size() - 32;
  // Some cases sit right at an edge: root 3 is one past the objects 0 to 2, and the 16-byte
  // integer is 2^64, one more than UINT64_MAX. Cycles are tried through an array itself, through
  // two arrays and through a dictionary's value.
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"not a property list", Bytes(64, 'x')},
      {"wrong version", withByte(valid, 7, '1')},
      {"no objects", patched(8, 0)},
      {"object count beyond the data", patched(8, uint64_t{1} << 62)},
      {"object count at the limit of 64 bits", patched(8, UINT64_MAX)},
      {"root beyond the objects", patched(16, 3)},
      {"offset table beyond the data", patched(24, valid.size())},
      {"offset table inside the header", patched(24, 2)},
      {"offset width 0", withByte(valid, trailer + 6, 0)},
      {"reference width 9", withByte(valid, trailer + 7, 9)},
      {"object offset beyond the objects", withByte(valid, trailer - 1, 0xF0)},
      {"reference beyond the objects", assemble({{0xA1, 9}})},
      {"array that contains itself", assemble({{0xA1, 0}})},
      {"cycle through two arrays", assemble({{0xA1, 1}, {0xA1, 0}})},
      {"dictionary holding itself", assemble({{0xD1, 1, 0}, {0x51, 'k'}})},
      {"key that is not text", assemble({{0xD1, 1, 1}, {0xA0}})},
      {"array claiming 2^62 entries",
       assemble({{0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0, 1}, {0x50}})},
      {"text running past the objects", assemble({{0x5F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}})},
      {"count with a bad marker", assemble({{0x4F, 0x23, 0, 0, 0, 0, 0, 0, 0, 1}})},
      {"ASCII text with a high byte", assemble({{0x51, 0xE9}})},
      {"UTF-16 with a lone surrogate", assemble({{0x61, 0xD8, 0x00}})},
      {"16-byte integer beyond 64 bits",
       assemble({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}})},
      {"32-byte integer", assemble({{0x15, 0}})},
      {"real of one byte", assemble({{0x20, 0}})},
      {"null", assemble({{0x00}})},
      {"fill byte", assemble({{0x0F}})},
      {"set", assemble({{0xC0}})},
      {"unknown marker", assemble({{0x70}})},
      {"UID of nine bytes", assemble({{0x88, 1, 2, 3, 4, 5, 6, 7, 8, 9}})},
      {"shared references that expand", sharedReferenceBomb(30)},
      {"nesting beyond the limit", deepChain(100000)},
      {"nesting one level beyond the limit", deepChain(NSPropertyListSerialization::kMaxDepth + 1)},
      {"overlapping objects", overlappingData()},
  };
  for (const auto& c : cases) {
    NSErrorPtr error;
    EXPECT_FALSE(decode(c.data, &error)) << c.name;
    // Checked before use: a refusal that sets no error is reported as a failure of its own instead
    // of being dereferenced.
    if (error)
      EXPECT_EQ(error->code(), platform::NSPropertyListReadCorruptError) << c.name;
    else
      ADD_FAILURE() << c.name << ": no error";
  }
  // Each cut from 0 to 52 bytes must be refused. Since the trailer is taken from the end, a
  // shorter copy has other bytes in its place.
  for (size_t length = 0; length < valid.size(); ++length)
    EXPECT_FALSE(decode(Bytes(valid.begin(), valid.begin() + length))) << length;
  // The same chain exactly at the limit is sound.
  EXPECT_TRUE(decode(deepChain(NSPropertyListSerialization::kMaxDepth)));
}

TEST(NSPropertyListSerializationTest, SharedReferencesDecodeOnceAndStayShared) {
  // Moderate sharing, as a writer that shares equal containers produces, is fine.
  const std::optional<Value> decoded = decode(sharedReferenceBomb(6));
  ASSERT_TRUE(decoded);
  Value leaf = *decoded;
  // Follows the second reference at each level, which must lead to the same content as the first.
  for (int i = 0; i < 6; ++i)
    leaf = leaf.array()[1];
  EXPECT_EQ(leaf, Value(""));
}

// ---- Reading only what the list reaches ------------------------------------------------------

TEST(NSPropertyListSerializationTest, AFileReadsAsItsBytesDo) {
  // Several times more than the blocks the file reader holds: texts and shared references across
  // block boundaries, UTF-16 text, and data longer than a block.
  ValueArray texts;
  // Every seventh text, starting with 0, holds letters outside ASCII and so is written as UTF-16;
  // the others are over 200 characters long, which brings the list above a megabyte.
  for (int i = 0; i < 6000; ++i)
    texts.push_back(Value(i % 7 ? "entry " + std::to_string(i) + std::string(200, 'x')
                                : "Gr\u00fc\u00dfe " + std::to_string(i)));
  Bytes blob(100000);
  // Neighbouring bytes differ and the pattern repeats only after 256, so a read that is off by a
  // few bytes shows up.
  for (size_t i = 0; i < blob.size(); ++i)
    blob[i] = static_cast<uint8_t>(i * 7);
  const Value value = Value(ValueDictionary{{Value("texts"), Value(texts)},
                                            {Value("blob"), Value(blob)},
                                            {Value("again"), Value(texts)}});
  const std::optional<Bytes> data = encode(value);
  ASSERT_TRUE(data);
  platform::testing::ScopedTemporaryDirectory folder;
  writeFile(folder.file("list.plist"), *data);
  EXPECT_EQ(decodeFile(folder.file("list.plist")), value);

  // What is not a regular file is refused rather than waited on.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The writing end stays open and nothing is written, so a reader that tried to read the pipe
  // would block instead of failing.
  const FileDescriptor reading(ends[0]), writing(ends[1]);
  NSErrorPtr error;
  EXPECT_FALSE(NSPropertyListSerialization::propertyListWithFileDescriptor(reading.get(), 0,
                                                                           nullptr, &error));
  EXPECT_TRUE(error);
}

TEST(NSPropertyListSerializationTest, ListsThatReachLittleOfTheirBytesReadAsWhatTheyReach) {
  platform::testing::ScopedTemporaryDirectory folder;
  // Python is optional here: without it only the cross-check is left out, while the decoder is
  // still tested.
  const bool withPython = platform::testing::runPython("pass").has_value();
  for (const auto shape : {HostilePropertyList::Shape::UnreferencedTable,
                           HostilePropertyList::Shape::UnreferencedBytes}) {
    SCOPED_TRACE(HostilePropertyList::name(shape));
    // The small version, of a megabyte, fits in memory and so goes through both readers; the 4 GiB
    // one further down is read only through its descriptor.
    const Bytes data = HostilePropertyList::make(shape, 1 << 20);
    const std::string path = folder.file("small.plist");
    writeFile(path, data);
    if (withPython) {
      const auto run = platform::testing::runPython(
          "import plistlib, sys\nprint(plistlib.load(open(sys.argv[1], 'rb')))\n", {path});
      ASSERT_TRUE(run);
      EXPECT_EQ(run->output, "{}\n");  // the fixture is what it says, to another reader too
    }
    EXPECT_EQ(decode(data), Value(ValueDictionary{}));
    EXPECT_EQ(decodeFile(path), Value(ValueDictionary{}));
    // A reader that kept a slot for each claimed object, or held the whole file, would need tens
    // of gigabytes here.
    ASSERT_TRUE(
        HostilePropertyList::writeSparse(shape, uint64_t{4} << 30, folder.file("big.plist")));
    EXPECT_EQ(decodeFile(folder.file("big.plist")), Value(ValueDictionary{}));
  }
}

TEST(NSPropertyListSerializationTest, AContainerIsRefusedBeforeItsClaimedCountIsPaidFor) {
  // An array that claims 2^31 elements, all of them present (zeros: the array itself), in a
  // sparse file: the first is a cycle, which must be found without room for the rest.
  platform::testing::ScopedTemporaryDirectory folder;
  const uint64_t entries = uint64_t{1} << 31;
  // Header of 8 bytes, 6 for marker and count, then one byte for each reference: the table starts
  // at 2147483662.
  const uint64_t tableOffset = 8 + 6 + entries;
  // After the header, AF announces an array whose count follows, 12 a four-byte integer, and 80 00
  // 00 00 is 2^31.
  Bytes head = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xAF, 0x12, 0x80, 0, 0, 0};
  Bytes trailer(6, 0);
  // One byte each for offsets and references. The fields after them say one object, root 0, and
  // the table position.
  trailer.push_back(1);
  trailer.push_back(1);
  for (uint64_t field : {uint64_t{1}, uint64_t{0}, tableOffset})
    for (int shift = 56; shift >= 0; shift -= 8)
      trailer.push_back(static_cast<uint8_t>(field >> shift));
  // The single table entry: the array starts right after the header.
  const uint8_t entry = 8;
  {
    const FileDescriptor file(
        ::open(folder.file("array.plist").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // Extending the file leaves a hole that reads as zeros, so the references need not be written.
    // The size adds one byte for the table and 32 for the trailer.
    ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(tableOffset + 1 + 32)), 0);
    ASSERT_EQ(::pwrite(file.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(file.get(), &entry, 1, static_cast<off_t>(tableOffset)), 1);
    ASSERT_EQ(::pwrite(file.get(), trailer.data(), 32, static_cast<off_t>(tableOffset + 1)), 32);
  }
  NSErrorPtr error;
  EXPECT_FALSE(decodeFile(folder.file("array.plist"), &error));
  ASSERT_TRUE(error);
  // The message shows which check refused the list: the cycle, not the size of the count.
  EXPECT_NE(error->localizedDescription().find("cycle"), std::string::npos)
      << error->localizedDescription();
}

}  // namespace
