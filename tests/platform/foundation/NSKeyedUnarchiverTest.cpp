/*
 * Feeds keyed archives to the unarchiver and checks which decode, which come back nil and which
 * error goes with a nil. The helpers build an archive as a Value tree, an object table plus a
 * dictionary of top-level entries that refer into it by index, and serialize it as a binary
 * property list, so a table can be spoiled in one exact place. The hostile cases expect a nil root
 * and an error, the secure cases vary the allowed classes over sound archives, and the last test
 * reads an archive written by Python. Indices in the hand-built tables are positions in the object
 * list, so inserting an object shifts every reference after it.
 */
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/testing/Python.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestNote.h"

using platform::Bytes;
using platform::CodedObject;
using platform::NSClass;
using platform::NSClassSet;
using platform::NSErrorPtr;
using platform::NSKeyedArchiver;
using platform::NSKeyedUnarchiver;
using platform::Value;
using platform::ValueArray;
using platform::ValueDictionary;
using platform::testing::TestNote;

namespace {

// A reference is a kind of its own and not an integer: the case RootNotAReference puts a plain 1
// where uid(1) would be valid.
Value uid(uint64_t index) {
  return Value::uid(index);
}

// The result is dereferenced unchecked, so `value` must be something a property list can carry. A
// null Value() anywhere inside it would be refused by the writer, which is why nil is spelled as
// the text "$null" in the tables.
Bytes plist(const Value& value) {
  return *platform::NSPropertyListSerialization::dataWithPropertyList(
      value, platform::NSPropertyListBinaryFormat_v1_0, 0, nullptr);
}

// Supplies a valid archiver name and version around any object table and top dictionary. Neither
// argument is checked, so callers can pass references that lead nowhere.
Value keyedArchive(ValueArray objects, ValueDictionary top) {
  return Value(ValueDictionary{{Value("$archiver"), Value("NSKeyedArchiver")},
                               {Value("$version"), Value::integer(100000)},
                               {Value("$top"), Value(std::move(top))},
                               {Value("$objects"), Value(std::move(objects))}});
}

// An archive whose root is object 1.
Bytes archiveOf(ValueArray objects) {
  // Object 0 is "$null" by convention, so the first real object sits at 1. A table of "$null"
  // alone therefore has a root reference just past its end, which is the case RootOutOfRange.
  return plist(keyedArchive(std::move(objects), {{Value("root"), uid(1)}}));
}

// Describes a class as an archive does, with its own name first in the ancestor list. The list is
// name and NSObject for any class, so "NSMutableString" does not mention NSString here.
Value classEntry(const char* name) {
  return Value(
      ValueDictionary{{Value("$classname"), Value(name)},
                      {Value("$classes"), Value(ValueArray{Value(name), Value("NSObject")})}});
}

// An object of the class described at `classIndex`, with `parts`.
Value object(uint64_t classIndex, ValueDictionary parts = {}) {
  // A "$class" already present in `parts` is replaced, so the class index passed in wins.
  parts.insert_or_assign(Value("$class"), uid(classIndex));
  return Value(std::move(parts));
}

// `classIndex` is the position the caller gives the class entry. With the array at 1 and its class
// at 2, array(2, {uid(1)}) is an array that holds itself.
Value array(uint64_t classIndex, ValueArray references) {
  return object(classIndex, {{Value("NS.objects"), Value(std::move(references))}});
}

// Arrays nested `depth` deep, each holding the next one `fanOut` times.
Bytes nestedArchive(int depth, int fanOut) {
  // "$null" takes index 0 and the shared class entry index 1, so the outermost array lands at 2,
  // the index the root refers to.
  ValueArray objects{Value("$null"), classEntry("NSArray")};
  for (int level = 0; level < depth; ++level) {
    // The array about to be pushed will sit at objects.size(), so the one after it is at size() +
    // 1. For depth 2 the arrays are objects 2 and 3, they refer to 3 and 4, and the text is object
    // 4.
    const uint64_t next = objects.size() + 1;
    // All `fanOut` references name the same next object, so the table grows by one object per
    // level while the paths through it multiply by `fanOut`.
    objects.push_back(array(1, ValueArray(static_cast<size_t>(fanOut), uid(next))));
  }
  // Gives the innermost array's references a target; without it they would point past the end and
  // the archive would fail for that instead.
  objects.push_back(Value("bottom"));
  return plist(keyedArchive(std::move(objects), {{Value("root"), uid(2)}}));
}

// One archive that must not decode. `code` is the error expected from the secure call, and a row
// names it only where it differs from the corrupt-data error, as NoRoot does.
struct HostileCase {
  const char* name;
  Bytes data;
  int64_t code = platform::NSCoderReadCorruptError;
};

// Builds the rows of the hostile table. Unless a row says otherwise by its indices, object 0 is
// "$null", object 1 the root and the class entries follow the objects that use them. When changing
// a row, keep everything but the named defect valid, or the row may pass for another reason.
std::vector<HostileCase> hostileCases() {
  const Value nsArray = classEntry("NSArray");
  const Value nsDictionary = classEntry("NSDictionary");
  // Replaces entries of an archive whose "$top" is empty. Since such an archive has no root
  // either, the expected corrupt-data code also shows that the bad entry is refused before the
  // root is looked up, which would give the code of NoRoot.
  auto top = [](ValueDictionary entries) {
    ValueDictionary archive = keyedArchive({Value("$null"), Value("x")}, {}).dictionary();
    // Overwrites rather than adds: the keys being patched already exist, and a plain insert would
    // leave the valid value in place.
    for (auto& [key, value] : entries)
      archive.insert_or_assign(key, value);
    return plist(Value(std::move(archive)));
  };
  // Makes a note the root, with its class at 2, the text "title" at 3 and the integer 9 at 4. So
  // uid(3) is a good title, uid(4) is a number where text is wanted, and uid(1) links the note to
  // itself.
  auto note = [](ValueDictionary parts) {
    parts.insert_or_assign(Value("$class"), uid(2));
    return archiveOf({Value("$null"), Value(std::move(parts)), classEntry("LXTestNote"),
                      Value("title"), Value::integer(9)});
  };
  // Some rows need their numbers. HugeReference uses 1 << 40, whose low 32 bits are 0, so an index
  // cut to 32 bits would land on "$null" instead of being out of range. MoreKeysThanObjects pairs
  // two keys with one object. In ArrayHoldingAnObjectOfOurOwn the array and the note are each well
  // formed, with the note at 3, its class at 4 and its title at 5; it is the note's place inside
  // an array that is refused.
  return {
      {"Empty", {}},
      {"NotAPropertyList", Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"PropertyListOfAnotherKind", plist(Value(ValueArray{Value("$null")}))},
      {"AnotherArchiver", top({{Value("$archiver"), Value("NSArchiver")}})},
      {"AnotherVersion", top({{Value("$version"), Value::integer(99999)}})},
      {"VersionAsText", top({{Value("$version"), Value("100000")}})},
      {"NoObjects", top({{Value("$objects"), Value(ValueArray{})}})},
      {"ObjectsNotAnArray", top({{Value("$objects"), Value("$null")}})},
      {"TopNotADictionary", top({{Value("$top"), Value(ValueArray{uid(1)})}})},
      {"NoRoot", plist(keyedArchive({Value("$null")}, {})), platform::NSCoderValueNotFoundError},
      {"RootNotAReference",
       plist(keyedArchive({Value("$null"), Value("x")}, {{Value("root"), Value::integer(1)}}))},
      {"RootOutOfRange", archiveOf({Value("$null")})},
      {"HugeReference",
       plist(keyedArchive({Value("$null")}, {{Value("root"), uid(uint64_t{1} << 40)}}))},
      {"ArrayHoldingItself", archiveOf({Value("$null"), array(2, {uid(1)}), nsArray})},
      {"TwoArraysHoldingEachOther",
       archiveOf({Value("$null"), array(3, {uid(2)}), array(3, {uid(1)}), nsArray})},
      {"UnknownClass", archiveOf({Value("$null"), object(2), classEntry("LXNoSuchClass")})},
      {"RootClass", archiveOf({Value("$null"), object(2), classEntry("NSObject")})},
      {"NoClass", archiveOf({Value("$null"),
                             Value(ValueDictionary{{Value("NS.objects"), Value(ValueArray{})}})})},
      {"ClassNotAReference",
       archiveOf({Value("$null"), Value(ValueDictionary{{Value("$class"), Value("NSArray")}})})},
      {"ClassOutOfRange", archiveOf({Value("$null"), array(7, {})})},
      {"ClassWithoutName",
       archiveOf(
           {Value("$null"), array(2, {}),
            Value(ValueDictionary{{Value("$classes"), Value(ValueArray{Value("NSArray")})}})})},
      {"ClassNamedByANumber",
       archiveOf({Value("$null"), array(2, {}),
                  Value(ValueDictionary{{Value("$classname"), Value::integer(1)}})})},
      {"ClassIsText", archiveOf({Value("$null"), array(2, {}), Value("NSArray")})},
      {"ClassDescriptionAsObject", archiveOf({Value("$null"), nsArray})},
      {"ElementsNotAnArray",
       archiveOf({Value("$null"), object(2, {{Value("NS.objects"), Value("x")}}), nsArray})},
      {"ElementNotAReference", archiveOf({Value("$null"), array(2, {Value("x")}), nsArray})},
      {"ElementOutOfRange", archiveOf({Value("$null"), array(2, {uid(3)}), nsArray})},
      {"NilElement", archiveOf({Value("$null"), array(2, {uid(0)}), nsArray})},
      {"MoreKeysThanObjects",
       archiveOf({Value("$null"),
                  object(2, {{Value("NS.keys"), Value(ValueArray{uid(3), uid(3)})},
                             {Value("NS.objects"), Value(ValueArray{uid(3)})}}),
                  nsDictionary, Value("k")})},
      {"DateWithoutTime", archiveOf({Value("$null"), object(2, {{Value("NS.time"), Value("now")}}),
                                     classEntry("NSDate")})},
      {"NumberInADictionary", archiveOf({Value("$null"), object(2), classEntry("NSNumber")})},
      {"TextFromBytes",
       archiveOf({Value("$null"), object(2, {{Value("NS.string"), Value(Bytes{'x'})}}),
                  classEntry("NSMutableString")})},
      {"PlainArray", archiveOf({Value("$null"), Value(ValueArray{})})},
      {"PlainDate", archiveOf({Value("$null"), Value::date(0)})},
      {"ArrayHoldingAnObjectOfOurOwn",
       archiveOf({Value("$null"), array(2, {uid(3)}), nsArray,
                  object(4, {{Value("title"), uid(5)}}), classEntry("LXTestNote"), Value("t")})},
      {"NoteWithANumberForTitle", note({{Value("title"), uid(4)}})},
      {"NoteWithTextForCount", note({{Value("title"), uid(3)}, {Value("count"), Value("9")}})},
      {"NoteLinkingItself", note({{Value("title"), uid(3)}, {Value("next"), uid(1)}})},
  };
}

// Runs each hostile archive as a test of its own, so one bad row is reported by name and does not
// hide the others.
class HostileArchiveTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  // Called for its effect, as the result is dropped. The archives name the note class only as
  // text, so nothing else in this fixture would bring the class into being before decoding.
  void SetUp() override { TestNote::secureClass(); }
};

// Allowing NSObject admits notes as well, as the row AnyObject of the secure cases shows, so the
// failures here come from the archives and not from a narrow set of allowed classes.
TEST_P(HostileArchiveTest, FailsWithAnError) {
  const HostileCase& c = GetParam();
  NSErrorPtr error;
  const CodedObject root =
      NSKeyedUnarchiver::unarchivedObjectOfClasses({&NSClass::NSObjectClass()}, c.data, &error);
  EXPECT_TRUE(root.isNil()) << root.description();
  // Has to be an ASSERT, because the next line dereferences the error.
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(platform::NSCocoaErrorDomain, c.code)) << error->description();
  // The same bytes must also come back nil through the call that neither restricts classes nor
  // reports an error.
  EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(c.data).isNil());
}

// The row name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Archives,
                         HostileArchiveTest,
                         ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& caseInfo) {
                           return caseInfo.param.name;
                         });

// Kept out of the table above: a table's archives are built in every process of the suite, and
// these are large.
TEST(NSKeyedUnarchiverTest, NestingTooDeepOrSharingTooWideFailsWithAnError) {
  TestNote::secureClass();
  // Only the first element spells out the pair type; the braces after it take that type. The first
  // pair is one level past the limit, and the second is deep enough to strain a decoder that
  // recurses without one. The third is a matter of sharing: 48 arrays of two references give 2^48
  // paths to the text from a table of only 51 objects.
  for (const auto& [depth, fanOut] :
       {std::pair{NSKeyedArchiver::kMaxDepth + 1, 1}, {100000, 1}, {48, 2}}) {
    const Bytes data = nestedArchive(depth, fanOut);
    NSErrorPtr error;
    const CodedObject root =
        NSKeyedUnarchiver::unarchivedObjectOfClasses({&NSClass::NSObjectClass()}, data, &error);
    EXPECT_TRUE(root.isNil()) << depth << " × " << fanOut;
    // The depth and fan-out in the message tell which pair failed, since all three run in one test
    // and a failed ASSERT ends it.
    ASSERT_TRUE(error) << depth << " × " << fanOut;
    EXPECT_TRUE(error->is(platform::NSCocoaErrorDomain, platform::NSCoderReadCorruptError))
        << error->description();
    EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(data).isNil());
  }
}

// Uses the same builder as the test above, so a mistake in nestedArchive that made every archive
// invalid would show up here. The second pair shares as the hostile one does but stays small, with
// 2^8 = 256 paths to the text.
TEST(NSKeyedUnarchiverTest, DecodesAWellFormedNestedArchiveOfTheSameShape) {
  // The hostile nesting cases fail for their depth and their sharing, not for their shape.
  for (const auto& [depth, fanOut] : {std::pair{NSKeyedArchiver::kMaxDepth - 1, 1}, {8, 2}}) {
    const CodedObject root =
        NSKeyedUnarchiver::unarchiveObjectWithData(nestedArchive(depth, fanOut));
    ASSERT_TRUE(root.value()) << depth;
    EXPECT_TRUE(root.value()->isArray());
  }
}

// One object to archive, the classes allowed when reading it back, and whether secure decoding
// should then succeed. The archive itself is sound in each row.
struct SecureCase {
  const char* name;
  CodedObject root;
  NSClassSet allowed;
  bool decodes;
};

class SecureDecodingTest : public ::testing::TestWithParam<SecureCase> {};

// Archives the object, then reads it twice: once against the allowed classes, where a nil root and
// an error must appear together or not at all, and once without secure coding, where it must
// decode. The second read shows that a refusal in the first came from the class rules and not from
// damaged data.
TEST_P(SecureDecodingTest, DecodesOnlyAllowedClassesThatSupportIt) {
  const SecureCase& c = GetParam();
  // Dereferenced unchecked, so archiving must succeed for each row, including notes of the class
  // that does not support secure coding.
  const Bytes data = *NSKeyedArchiver::archivedDataWithRootObject(c.root);
  NSErrorPtr error;
  const CodedObject decoded = NSKeyedUnarchiver::unarchivedObjectOfClasses(c.allowed, data, &error);
  EXPECT_EQ(decoded.isNil(), !c.decodes);
  EXPECT_EQ(error != nullptr, !c.decodes);
  if (error) {
    EXPECT_TRUE(error->is(platform::NSCocoaErrorDomain, platform::NSCoderReadCorruptError));
  }
  // Without secure coding every registered class decodes.
  EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(data).isNil());
}

// Builds the rows of the secure table. It runs when the tests are registered, before any SetUp, so
// it fetches both note classes itself.
std::vector<SecureCase> secureCases() {
  // Both classes produce TestNote objects; the rows rely on the first supporting secure coding and
  // the second not.
  const NSClass& note = TestNote::secureClass();
  const NSClass& plainNote = TestNote::plainClass();
  const Value text("text");
  // Text, a dictionary, a date, a null and bytes inside one array. The row that uses it allows
  // NSArray alone and still decodes, so plain kinds within an allowed container need no entry of
  // their own.
  const Value plainKinds(ValueArray{text, Value(ValueDictionary{{Value("d"), Value::date(1)},
                                                                {Value("n"), Value()},
                                                                {Value("b"), Value(Bytes{1})}})});
  // Two rules meet in these rows. A class must be allowed and must also support secure coding, so
  // a note of the plain class fails even when it is listed, at the root or as a linked note. And
  // the object a note links to is checked as well: an array there fails with only the note class
  // allowed and decodes once NSArray joins the set.
  return {
      {"TextAsText", text, {&NSClass::NSStringClass()}, true},
      {"TextAsArray", text, {&NSClass::NSArrayClass()}, false},
      {"PlainKindsInsideAnArray", plainKinds, {&NSClass::NSArrayClass()}, true},
      {"DictionaryAsArrayOrDictionary",
       plainKinds.array()[1],
       {&NSClass::NSArrayClass(), &NSClass::NSDictionaryClass()},
       true},
      {"LinkedNotes", TestNote::make(note, "a", 1, TestNote::make(note, "b")), {&note}, true},
      {"NoteAsArray", TestNote::make(note, "a"), {&NSClass::NSArrayClass()}, false},
      {"NoteWithoutSecureCoding", TestNote::make(plainNote, "a"), {&plainNote}, false},
      {"NoteLinkingOneWithout",
       TestNote::make(note, "a", 1, TestNote::make(plainNote, "b")),
       {&note, &plainNote},
       false},
      {"NoteLinkingAnotherClass",
       TestNote::make(note, "a", 1, Value(ValueArray{})),
       {&note},
       false},
      {"NoteLinkingAnotherAllowedClass",
       TestNote::make(note, "a", 1, Value(ValueArray{})),
       {&note, &NSClass::NSArrayClass()},
       true},
      {"AnyObject", TestNote::make(note, "a"), {&NSClass::NSObjectClass()}, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Classes,
                         SecureDecodingTest,
                         ::testing::ValuesIn(secureCases()),
                         [](const ::testing::TestParamInfo<SecureCase>& caseInfo) {
                           return caseInfo.param.name;
                         });

// Works with decoder objects directly instead of the one-call functions, to show that the strict
// mode is the default, that a failure is kept in the decoder, and that nil alone does not mean
// failure.
TEST(NSKeyedUnarchiverTest, ADecoderRequiresSecureCodingUntilToldOtherwise) {
  const Bytes data = *NSKeyedArchiver::archivedDataWithRootObject(
      TestNote::make(TestNote::plainClass(), "plain", 3));
  auto secure = NSKeyedUnarchiver::initForReadingFromData(data, nullptr);
  ASSERT_TRUE(secure);
  EXPECT_TRUE(secure->requiresSecureCoding());
  // The archived note is of the class without secure coding, so this returns nil and records an
  // error in the decoder, which the next line reads.
  EXPECT_TRUE(secure->decodeObjectForKey(platform::NSKeyedArchiveRootObjectKey).isNil());
  EXPECT_TRUE(secure->error());

  // A second decoder over the same bytes starts with no error recorded, so the check at the end of
  // this block concerns only its own calls.
  auto legacy = NSKeyedUnarchiver::initForReadingFromData(data, nullptr);
  // Must come before the first decode; with the default left on, the note would be refused as it
  // was above.
  legacy->setRequiresSecureCoding(false);
  const auto note =
      legacy->decodeObjectForKey(platform::NSKeyedArchiveRootObjectKey).object<TestNote>();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->count(), 3);
  // Asking for a key the archive lacks gives nil and leaves the error unset, unlike a missing root
  // in the one-call functions.
  EXPECT_TRUE(legacy->decodeObjectForKey("absent").isNil());
  EXPECT_FALSE(legacy->error());

  // A nil root is no failure.
  NSErrorPtr error;
  // The same `error` goes to the writer here and to the reader below, so the final check covers
  // both. A caller can tell a nil root from a failed decode only by that error.
  const Bytes nilRoot = *NSKeyedArchiver::archivedDataWithRootObject(CodedObject(), true, &error);
  EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClass(NSClass::NSStringClass(), nilRoot, &error)
                  .isNil());
  EXPECT_FALSE(error);
}

// Checks the reader against an archive that this library's own writer had no part in, so an error
// shared by writer and reader cannot cancel out.
TEST(NSKeyedUnarchiverTest, ReadsAnArchiveThatPlistlibBuiltFromTheFormat) {
  // An empty script serves as the probe for an interpreter, so a machine without one skips the
  // test instead of failing it.
  if (!platform::testing::runPython("pass"))
    GTEST_SKIP() << "python3 is not available";
  platform::testing::ScopedTemporaryDirectory folder;
  const std::string path = folder.file("archive.plist");
  // `add` appends an object and returns its reference; `instance` writes each class entry once and
  // reuses it. Arguments are evaluated first, so children precede their parent and the root ends
  // up last in the table rather than at 1. The list refers to `text` twice, which exercises a
  // shared object.
  const auto run = platform::testing::runPython(R"(
import plistlib, sys
U = plistlib.UID
objects = ["$null"]
classes = {}
def add(o):
    objects.append(o)
    return U(len(objects) - 1)
def instance(name, ancestors, parts):
    if name not in classes:
        classes[name] = add({"$classname": name, "$classes": [name] + ancestors + ["NSObject"]})
    return add(dict(parts, **{"$class": classes[name]}))
text = add("text")
root = instance("NSMutableDictionary", ["NSDictionary"], {
    "NS.keys": [add(k) for k in ["list", "mutable text", "bytes", "when", "nothing", "flag", "number", "empty"]],
    "NS.objects": [
        instance("NSMutableArray", ["NSArray"], {"NS.objects": [text, add(2.5), text, add(7)]}),
        instance("NSMutableString", ["NSString"], {"NS.string": "mutable \u00fc"}),
        instance("NSMutableData", ["NSData"], {"NS.data": b"\x01\x02"}),
        instance("NSDate", [], {"NS.time": 605870813.5}),
        instance("NSNull", [], {}),
        add(True),
        add(-3),
        instance("NSArray", [], {"NS.objects": []}),
    ]})
archive = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": root}, "$objects": objects}
open(sys.argv[1], "wb").write(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))
)",
                                                {path});
  // An absent result and a non-zero exit are separate failures, so the message reads the script's
  // error output only when there is a result.
  ASSERT_TRUE(run && run->exitStatus == 0) << (run ? run->error : "");
  const std::string file = platform::testing::TestFiles::read(path);
  const Bytes data(file.begin(), file.end());

  NSErrorPtr error;
  // Allowing NSDictionary is enough although the root is archived as NSMutableDictionary, whose
  // entry lists NSDictionary among its ancestors.
  const CodedObject root =
      NSKeyedUnarchiver::unarchivedObjectOfClass(NSClass::NSDictionaryClass(), data, &error);
  // The message dereferences `error`, which is sound because it is evaluated only when the
  // assertion fails.
  ASSERT_TRUE(root.value()) << error->localizedDescription();
  // Mutable and immutable classes are expected to give the same plain values, and NSNull a null
  // Value inside the dictionary.
  const Value expected(ValueDictionary{
      {Value("list"),
       Value(ValueArray{Value("text"), Value::real(2.5), Value("text"), Value::integer(7)})},
      {Value("mutable text"), Value("mutable ü")},
      {Value("bytes"), Value(Bytes{1, 2})},
      {Value("when"), Value::date(605870813.5)},
      {Value("nothing"), Value()},
      {Value("flag"), Value::boolean(true)},
      {Value("number"), Value::integer(-3)},
      {Value("empty"), Value(ValueArray{})},
  });
  EXPECT_EQ(*root.value(), expected);
  // Numbers of different kinds can compare equal, so the kind is checked apart from the value: the
  // flag must not come back as the integer 1.
  EXPECT_EQ((*root.value())[Value("flag")].type(), Value::Type::Boolean);
  EXPECT_EQ((*root.value())[Value("list")].array()[1].type(), Value::Type::Real);
}

}  // namespace
