/*
 * Encodes values and objects into keyed archives and checks them from three sides: decoded again
 * by the unarchiver, read as a bare property list, and read by Python's plistlib. The round trips
 * prove that writer and reader agree with each other; the other two views look at the stored
 * layout, where a mistake shared by both would show. Further tests cover sharing of objects, the
 * secure coding rule, and input the archiver has to refuse. Tests build their own archives and
 * share no state beyond the helpers at the top, which spell out number kinds, build nested arrays
 * and open an archive's raw structure.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/testing/Python.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TestNote.h"

using platform::Bytes;
using platform::CodedObject;
using platform::NSClass;
using platform::NSErrorPtr;
using platform::NSKeyedArchiver;
using platform::NSKeyedUnarchiver;
using platform::Value;
using platform::ValueArray;
using platform::ValueDictionary;
using platform::testing::TestNote;

namespace {

// The value with the kind of every number spelled out, since 2, 2.0 and true compare equal as
// values but are different objects in an archive.
std::string typed(const Value& value) {
  switch (value.type()) {
    case Value::Type::Integer:
      return "i:" + value.description();
    case Value::Type::Real:
      return "r:" + value.description();
    case Value::Type::Boolean:
      return "b:" + value.description();
    case Value::Type::Array: {
      std::string out = "(";
      for (const Value& element : value.array())
        out += typed(element) + ",";
      return out + ")";
    }
    case Value::Type::Dictionary: {
      // Entries are put in order by the text of their keys, so two equal dictionaries give the
      // same string whatever order they are iterated in.
      std::map<std::string, std::string> sorted;
      for (const auto& [key, element] : value.dictionary())
        sorted[typed(key)] = typed(element);
      std::string out = "{";
      for (const auto& [key, element] : sorted)
        out += key + "=" + element + ";";
      return out + "}";
    }
    default:
      return value.description();
  }
}

// Wraps a text in the given number of arrays. The text is a level of its own: kMaxDepth - 1 arrays
// make kMaxDepth levels and must pass, while kMaxDepth arrays are one level too many and must be
// refused.
Value nestedArrays(int depth) {
  Value value("bottom");
  for (int i = 0; i < depth; ++i)
    value = Value(ValueArray{value});
  return value;
}

// Reads the archive as a plain property list, without the unarchiver, so that tests can look into
// its "$objects" table. The result is dereferenced unchecked, so the data must be a readable
// property list.
Value archiveStructure(const Bytes& data) {
  return *platform::NSPropertyListSerialization::propertyListWithData(
      data, platform::NSPropertyListImmutable, nullptr, nullptr);
}

struct RoundTripCase {
  const char* name;
  Value value;
};

class KeyedArchiveRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(KeyedArchiveRoundTripTest, DecodesWhatWasEncoded) {
  const Value& value = GetParam().value;
  NSErrorPtr error;
  const std::optional<Bytes> data =
      NSKeyedArchiver::archivedDataWithRootObject(value, true, &error);
  ASSERT_TRUE(data) << error->localizedDescription();
  // The class asked for is taken from the value itself, since decoding needs to be told which
  // class to expect and the cases range from text to dictionaries.
  const CodedObject decoded = NSKeyedUnarchiver::unarchivedObjectOfClass(
      *CodedObject(value).classForCoder(), *data, &error);
  // A decode can end in nil without setting an error, so the pointer is tested before its message
  // is read.
  ASSERT_TRUE(decoded.value()) << (error ? error->localizedDescription() : "nil");
  EXPECT_EQ(*decoded.value(), value);
  // The comparison above would accept 2.0 or true in place of 2; this one catches a number that
  // came back as another kind.
  EXPECT_EQ(typed(*decoded.value()), typed(value));
}

// Each case's name becomes part of the test's name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds,
    KeyedArchiveRoundTripTest,
    ::testing::Values(
        RoundTripCase{"Text", Value("Grüße, 東京 😀")},
        RoundTripCase{"EmptyText", Value("")},
        // The archive's own name for nil, as text, is still text.
        RoundTripCase{"TextNamedLikeNil", Value(ValueArray{Value("$null"), Value("$null")})},
        RoundTripCase{
            "Numbers",
            Value(ValueArray{Value::integer(2), Value::real(2.0), Value::boolean(true),
                             Value::integer(1), Value::boolean(false), Value::integer(INT64_MIN),
                             Value::unsignedInteger(UINT64_MAX), Value::real(-0.25)})},
        RoundTripCase{"Date", Value::date(605870813.5)},
        RoundTripCase{"Bytes", Value(Bytes{0x00, 0xff, 0x24, 0x6e})},
        RoundTripCase{"EmptyBytes", Value(Bytes{})},
        RoundTripCase{"Null", Value()},
        RoundTripCase{"EmptyContainers",
                      Value(ValueArray{Value(ValueArray{}), Value(ValueDictionary{})})},
        RoundTripCase{
            "Graph",
            Value(ValueDictionary{
                {Value("names"), Value(ValueArray{Value("a"), Value("b"), Value("a")})},
                {Value("when"), Value::date(-3155760000.0)},
                {Value("nothing"), Value()},
                {Value::integer(7), Value("a number as key")},
                {Value("inner"), Value(ValueDictionary{{Value("bytes"), Value(Bytes{1, 2, 3})},
                                                       {Value("list"), nestedArrays(3)}})},
            })},
        RoundTripCase{"NestedToTheLimit", nestedArrays(NSKeyedArchiver::kMaxDepth - 1)}),
    [](const ::testing::TestParamInfo<RoundTripCase>& caseInfo) { return caseInfo.param.name; });

TEST(NSKeyedArchiverTest, WritesEqualPlainObjectsAndClassesOnce) {
  const Value same("same text");
  // The text occurs four times, once inside a nested array and once as a separately built value,
  // and three arrays are involved counting the outer one. The archive must still hold one text and
  // one class record for NSArray.
  const Value value(ValueArray{same, same, Value("same text"), Value::integer(3), Value::integer(3),
                               Value::real(3.0), Value(ValueArray{same}), Value(ValueArray{})});
  const Value archive = archiveStructure(*NSKeyedArchiver::archivedDataWithRootObject(value));
  const ValueArray& objects = archive[Value("$objects")].array();
  int texts = 0, threes = 0, arrayClasses = 0;
  for (const Value& object : objects) {
    // Every entry is asked for "$classname", texts and numbers included. This relies on such a
    // lookup giving an unequal value when the entry is not a dictionary.
    texts += object == Value("same text");
    threes += object == Value::integer(3);
    arrayClasses += object[Value("$classname")] == Value("NSArray");
  }
  EXPECT_EQ(texts, 1);
  // Both are counted because 3 and 3.0 compare equal. The two integers share one entry, and the
  // real keeps its own so that its kind survives.
  EXPECT_EQ(threes, 2);  // 3 and 3.0
  EXPECT_EQ(arrayClasses, 1);
}

TEST(NSKeyedArchiverTest, WritesAnObjectOfOurOwnOnceAndReadsItBackAsOne) {
  const auto shared = TestNote::make(TestNote::secureClass(), "shared", 2);
  NSKeyedArchiver archiver(true);
  // The shared note is reached twice, as the next of the first note and again under its own key.
  archiver.encodeObject(TestNote::make(TestNote::secureClass(), "first", 1, shared), "first");
  archiver.encodeObject(shared, "second");
  archiver.encodeInteger(42, "answer");
  const std::optional<Bytes> data = archiver.encodedData();
  ASSERT_TRUE(data);
  int notes = 0;
  const Value archive = archiveStructure(*data);
  // An entry with a title is taken to be a note. Two are expected, although the shared one was
  // encoded from two places.
  for (const Value& object : archive[Value("$objects")].array())
    notes += object[Value("title")].isNull() ? 0 : 1;
  EXPECT_EQ(notes, 2);

  auto unarchiver = NSKeyedUnarchiver::initForReadingFromData(*data, nullptr);
  ASSERT_TRUE(unarchiver);
  const auto first =
      unarchiver->decodeObjectOfClassForKey(TestNote::secureClass(), "first").object<TestNote>();
  const auto second =
      unarchiver->decodeObjectOfClassForKey(TestNote::secureClass(), "second").object<TestNote>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->title(), "first");
  // This compares the objects' identity and not their content: both routes must lead to the same
  // decoded note, not to two equal copies.
  EXPECT_EQ(first->next().object<TestNote>(), second);
  EXPECT_EQ(second->count(), 2);
  EXPECT_EQ(unarchiver->decodeIntegerForKey("answer"), 42);
  EXPECT_FALSE(unarchiver->error());
}

TEST(NSKeyedArchiverTest, SecureCodingRefusesAClassWithoutItWhileTheLegacyCallWritesIt) {
  const auto note = TestNote::make(TestNote::plainClass(), "plain", 5);
  NSErrorPtr error;
  EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(note, true, &error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(platform::NSCocoaErrorDomain, platform::NSCoderInvalidValueError));
  EXPECT_NE(error->localizedDescription().find("LXPlainTestNote"), std::string::npos);

  // Also when the object is reached only from inside one that supports it.
  error = nullptr;
  EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(
      TestNote::make(TestNote::secureClass(), "outer", 0, note), true, &error));
  EXPECT_TRUE(error);

  // Called with the object alone, the archiver does not insist on secure coding, so the same note
  // is written and can be read back by the matching older call.
  const std::optional<Bytes> data = NSKeyedArchiver::archivedDataWithRootObject(note);
  ASSERT_TRUE(data);
  const auto decoded = NSKeyedUnarchiver::unarchiveObjectWithData(*data).object<TestNote>();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->title(), "plain");
  EXPECT_EQ(decoded->count(), 5);
  EXPECT_EQ(&decoded->classForCoder(), &TestNote::plainClass());
}

TEST(NSKeyedArchiverTest, RefusesWhatCannotBeReadBack) {
  // The first note leads to the second and the second back to the first, so following next never
  // ends.
  const auto looped = TestNote::make(TestNote::secureClass(), "loop");
  looped->setNext(TestNote::make(TestNote::secureClass(), "back", 0, looped));
  // A uid is how an archive refers to its own entries, so one given as a value could not be told
  // from a reference. The bytes 0xff and 0xfe never occur in UTF-8.
  const struct {
    const char* name;
    CodedObject object;
  } cases[] = {
      {"cycle", looped},
      {"uid", Value(ValueArray{Value::uid(1)})},
      {"not UTF-8", Value(std::string("\xff\xfe"))},
      {"too deep", nestedArrays(NSKeyedArchiver::kMaxDepth)},
  };
  for (const auto& c : cases) {
    NSErrorPtr error;
    // Secure coding is off here, so the refusals come from the content and not from a class
    // lacking support.
    EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(c.object, false, &error)) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_TRUE(error->is(platform::NSCocoaErrorDomain, platform::NSCoderInvalidValueError))
        << c.name;
  }
  // Takes the cycle apart again, since objects that keep each other alive by counting references
  // would never be released.
  looped->setNext({});
}

// ---- What Python's plistlib sees -------------------------------------------------------------

class KeyedArchivePlistlibTest : public ::testing::Test {
 protected:
  // Runs an empty program first to find out whether Python can be started. Skipping in SetUp also
  // keeps the test body from running.
  void SetUp() override {
    if (!platform::testing::runPython("pass"))
      GTEST_SKIP() << "python3 is not available";
  }
  platform::testing::ScopedTemporaryDirectory folder;
};

TEST_F(KeyedArchivePlistlibTest, SeesTheStructureOfAKeyedArchive) {
  // The script below spells out the same content as its expected value, so a change here needs one
  // there. The half second in the date, for example, appears there as 500000 microseconds.
  const Value sample(ValueDictionary{
      {Value("text"), Value("Grüße 😀")},
      {Value("numbers"), Value(ValueArray{Value::integer(1), Value::real(1.0), Value::boolean(true),
                                          Value::integer(-7), Value::unsignedInteger(UINT64_MAX)})},
      {Value("date"), Value::date(605870813.5)},
      {Value("bytes"), Value(Bytes{0x00, 0xff})},
      {Value("null"), Value()},
      {Value("repeated"), Value(ValueArray{Value("same"), Value("same"), Value("same")})},
      {Value("nested"),
       Value(ValueDictionary{{Value::integer(2), Value(ValueArray{Value(ValueDictionary{})})}})},
  });
  const std::string path = folder.file("archive.plist");
  const Bytes data = *NSKeyedArchiver::archivedDataWithRootObject(sample, true, nullptr);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  // The script follows references from "$top" through "$objects", rebuilds the content and
  // compares it with the expected tree. It pairs each plain value with its type name, because 1,
  // 1.0 and True are equal in Python and would merge in a set. Dictionaries become frozensets, so
  // their order does not count. Problems are collected instead of stopping at the first, and "ok"
  // is printed when there are none.
  const auto run = platform::testing::runPython(R"(
import datetime, plistlib, sys
archive = plistlib.loads(open(sys.argv[1], 'rb').read())
problems = []
def check(condition, what):
    if not condition:
        problems.append(what)
check(archive.get("$archiver") == "NSKeyedArchiver", "$archiver")
check(type(archive.get("$version")) is int and archive["$version"] == 100000, "$version")
objects = archive["$objects"]
check(objects[0] == "$null", "$objects[0]")
top = archive["$top"]
check(list(top) == ["root"] and isinstance(top["root"], plistlib.UID), "$top")
chains = {name: [name, "NSObject"] for name in ["NSArray", "NSDictionary", "NSDate", "NSNull"]}
names = []
def typed(x):
    return (type(x).__name__, x)
def resolve(uid):
    if uid.data == 0:
        return None
    o = objects[uid.data]
    if not isinstance(o, dict):
        check(type(o) in (str, int, float, bool, bytes), "plain %r" % (o,))
        return typed(o)
    c = objects[o["$class"].data]
    name = c["$classname"]
    names.append(name)
    check(c["$classes"] == chains.get(name), "$classes of %s" % name)
    if name == "NSArray":
        return ("array", tuple(resolve(u) for u in o["NS.objects"]))
    if name == "NSDictionary":
        check(len(o["NS.keys"]) == len(o["NS.objects"]), "NS.keys")
        return ("dict", frozenset((resolve(k), resolve(v)) for k, v in zip(o["NS.keys"], o["NS.objects"])))
    if name == "NSDate":
        return ("date", datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=o["NS.time"]))
    if name == "NSNull":
        return ("null",)
    problems.append("class " + name)
root = resolve(top["root"])
def t(x): return typed(x)
def array(*xs): return ("array", tuple(xs))
def dictionary(**xs): return ("dict", frozenset((t(k), v) for k, v in xs.items()))
expected = dictionary(
    text=t("Gr\u00fc\u00dfe \U0001F600"),
    numbers=array(t(1), t(1.0), t(True), t(-7), t(2**64 - 1)),
    date=("date", datetime.datetime(2020, 3, 14, 9, 26, 53, 500000)),
    bytes=t(b"\x00\xff"),
    null=("null",),
    repeated=array(t("same"), t("same"), t("same")),
    nested=("dict", frozenset({(t(2), array(("dict", frozenset())))})))
check(root == expected, "root is %r" % (root,))
plain = [typed(o) for o in objects[1:] if not isinstance(o, dict)]
check(len(plain) == len(set(plain)), "plain objects written twice")
classes = [o["$classname"] for o in objects if isinstance(o, dict) and "$classname" in o]
check(len(classes) == len(set(classes)), "classes written twice")
print("\n".join(problems) or "ok")
)",
                                                {path});
  ASSERT_TRUE(run);
  // On a failure the output holds one problem per line, so the mismatch message names what is
  // wrong with the archive.
  EXPECT_EQ(run->output, "ok\n");
}

}  // namespace
