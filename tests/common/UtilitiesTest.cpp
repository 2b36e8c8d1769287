/*
 * Runs the archiving and unarchiving helpers of Utilities through tables of cases and compares
 * three outcomes of each call: the object or data returned, the error slot, and the recorded log.
 * Each call that takes a slot finds an earlier error already in it, so that leaving the slot alone
 * and clearing it look different. The log recorder is created before the helper runs, because the
 * checks read back what was written meanwhile. Unarchiving cases become separate parameterized
 * tests, while archiving cases share one loop.
 */
#include "common/Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/TestNote.h"

using lumetra::Utilities;
using platform::Bytes;
using platform::CodedObject;
using platform::NSClass;
using platform::NSError;
using platform::NSErrorPtr;
using platform::NSKeyedArchiver;
using platform::Value;
using platform::ValueArray;
using platform::testing::RecordingLog;
using platform::testing::TestNote;

namespace {

constexpr const char* kOfClass =
    "+[Utilities unarchivedObjectOfClass:requiresSecureCoding:fromData:error:]";
constexpr const char* kOfClasses =
    "+[Utilities unarchivedObjectOfClasses:requiresSecureCoding:fromData:error:]";
constexpr const char* kArchive =
    "+[Utilities archivedDataWithRootObject:requiringSecureCoding:error:]";

// What the error slot holds afterwards.
enum class Slot { Untouched, Cleared, ReadCorrupt, InvalidValue };

// Compares the slot with the outcome a case expects; `before` matters only for Untouched. The
// ASSERT lines return from this function alone, so the calling test goes on to its other checks.
void expectSlot(const NSErrorPtr& slot, const NSErrorPtr& before, Slot expected) {
  switch (expected) {
    case Slot::Untouched:
      EXPECT_EQ(slot, before);
      break;
    case Slot::Cleared:
      // The text after << is evaluated only when the check fails, which means the slot holds an
      // error, so a null slot is not dereferenced here.
      EXPECT_EQ(slot, nullptr) << slot->description();
      break;
    case Slot::ReadCorrupt:
      ASSERT_TRUE(slot);
      EXPECT_TRUE(slot->is(platform::NSCocoaErrorDomain, platform::NSCoderReadCorruptError));
      break;
    case Slot::InvalidValue:
      ASSERT_TRUE(slot);
      EXPECT_TRUE(slot->is(platform::NSCocoaErrorDomain, platform::NSCoderInvalidValueError));
      break;
  }
}

// The log holds exactly the first attempt's error line of `helper`, or nothing; when the helper
// ended with that error, the line shows it.
void expectLog(const RecordingLog& log,
               const char* helper,
               bool logged,
               const NSErrorPtr& slot,
               const std::string& mentioned) {
  const std::vector<std::string> lines = log.lines();
  if (!logged) {
    // As above, front() is reached only on failure, when there is at least one line.
    EXPECT_TRUE(lines.empty()) << lines.front();
    return;
  }
  // Has to be fatal: the checks below index lines[0]. It also catches a second attempt that logs
  // an error of its own.
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = std::string(helper) + ": error = ";
  // Searching backwards from position 0 can match only at the start, so this is a "begins with"
  // test.
  EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  // A null slot means that a fallback succeeded and the first error is gone. Only the prefix and
  // the mentioned word can then be checked.
  if (slot) {
    EXPECT_EQ(lines[0], prefix + slot->localizedDescription());
  }
  // An empty `mentioned` is found at position 0, so cases that leave it out pass here.
  EXPECT_NE(lines[0].find(mentioned), std::string::npos) << lines[0];
}

// Makes input with the platform's archiver instead of the helper under test. The result is
// dereferenced unchecked, so it is meant for objects that are known to encode.
Bytes archived(const CodedObject& object) {
  return *NSKeyedArchiver::archivedDataWithRootObject(object);
}

// One call of an unarchiving helper and what it should leave behind. `decodes` speaks of the final
// result: together with `logged` it describes a failed first attempt that a second one made good.
struct UnarchiveCase {
  const char* name;
  bool manyClasses;  // unarchivedObjectOfClasses rather than unarchivedObjectOfClass
  bool secure;
  // No value stands for absent bytes, an empty Bytes for present bytes of length 0; the helper for
  // several classes treats the two differently.
  std::optional<Bytes> data;
  // Needs at least one entry, since the one-class helper gets classes.front() dereferenced.
  std::vector<const NSClass*> classes;
  bool decodes;
  bool logged;
  Slot slot;
  std::string mentioned = "";  // in the logged line
};

class UtilitiesUnarchiveTest : public ::testing::TestWithParam<UnarchiveCase> {};

TEST_P(UtilitiesUnarchiveTest, DecodesLogsAndFillsTheSlotAsItShould) {
  const UnarchiveCase& c = GetParam();
  RecordingLog log;
  const NSErrorPtr before = NSError::make("Earlier", 1, "an error from before");
  NSErrorPtr slot = before;
  // A view into the bytes of the case, which outlive both calls below. It stays without a value
  // when the case has no data, so absent is not turned into empty.
  std::optional<std::span<const uint8_t>> data;
  if (c.data)
    data = *c.data;
  const CodedObject decoded =
      c.manyClasses ? Utilities::unarchivedObjectOfClasses(c.classes, c.secure, data, &slot)
                    : Utilities::unarchivedObjectOfClass(*c.classes.front(), c.secure, data, &slot);
  EXPECT_EQ(decoded.isNil(), !c.decodes);
  expectSlot(slot, before, c.slot);
  // For Cleared a null is passed whatever the slot holds, so a slot wrongly left filled is
  // reported once, by expectSlot.
  expectLog(log, c.manyClasses ? kOfClasses : kOfClass, c.logged,
            c.slot == Slot::Cleared ? nullptr : slot, c.mentioned);

  // Without a slot the helper says the same.
  log.clear();
  const CodedObject again =
      c.manyClasses
          ? Utilities::unarchivedObjectOfClasses(c.classes, c.secure, data, nullptr)
          : Utilities::unarchivedObjectOfClass(*c.classes.front(), c.secure, data, nullptr);
  EXPECT_EQ(again.isNil(), !c.decodes);
  // Counts only the second call, as the log was cleared in between. A null slot must not silence
  // the error line.
  EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
}

std::vector<UnarchiveCase> unarchiveCases() {
  const NSClass* note = &TestNote::secureClass();
  const NSClass* plainNote = &TestNote::plainClass();
  const NSClass* array = &NSClass::NSArrayClass();
  const Bytes noArchive{'n', 'o', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
  const Bytes plainNoteArchive = archived(TestNote::make(*plainNote, "plain"));
  const Bytes text = archived(Value("text"));
  Bytes unknownClass = archived(TestNote::make(*note, "n"));
  // Renames the class in place: "LXTestNote" → "LXTestNoTe", a class nobody registered.
  const std::string name = "LXTestNote";
  const auto at = std::search(unknownClass.begin(), unknownClass.end(), name.begin(), name.end());
  // Index 8 is the second 't' of the name. Swapping one letter for another keeps the archive's
  // length, so everything else in it stays where it was.
  at[8] = 'T';
  // Take UnexpectedClassFallsBack: the archive holds a string but only an array is allowed, so the
  // secure attempt fails and logs a line naming NSString. The fallback then decodes the text
  // regardless of its class, and the slot ends up null. In UnknownClassWithSecureCoding the
  // fallback cannot help either, so the result is nil and the slot keeps the error.
  return {
      {"EmptyBytesToOneClass", false, true, Bytes{}, {note}, false, false, Slot::Untouched},
      {"AbsentBytesToOneClass", false, true, std::nullopt, {note}, false, false, Slot::Untouched},
      {"AbsentBytesToClasses", true, true, std::nullopt, {note}, false, false, Slot::Untouched},
      {"EmptyBytesToClasses", true, true, Bytes{}, {note}, false, true, Slot::ReadCorrupt},
      {"EmptyBytesToClassesWithoutSecureCoding",
       true,
       false,
       Bytes{},
       {note},
       false,
       true,
       Slot::ReadCorrupt},
      {"NoArchiveToOneClass", false, true, noArchive, {note}, false, true, Slot::ReadCorrupt},
      {"NoArchiveWithoutSecureCoding",
       false,
       false,
       noArchive,
       {note},
       false,
       true,
       Slot::ReadCorrupt},
      {"NoArchiveToClasses", true, true, noArchive, {note, array}, false, true, Slot::ReadCorrupt},
      {"ClassWithoutSecureCodingFallsBack",
       false,
       true,
       plainNoteArchive,
       {plainNote},
       true,
       true,
       Slot::Cleared,
       "LXPlainTestNote"},
      {"ClassesWithoutSecureCodingFallBack",
       true,
       true,
       plainNoteArchive,
       {plainNote, array},
       true,
       true,
       Slot::Cleared,
       "LXPlainTestNote"},
      {"UnexpectedClassFallsBack",
       false,
       true,
       text,
       {array},
       true,
       true,
       Slot::Cleared,
       "NSString"},
      {"ClassPlaysNoPartWithoutSecureCoding",
       false,
       false,
       text,
       {array},
       true,
       false,
       Slot::Cleared},
      {"AllowedClasses",
       true,
       true,
       archived(TestNote::make(*note, "n")),
       {array, note},
       true,
       false,
       Slot::Cleared},
      // Without secure coding only the decoder's creation reports errors.
      {"UnknownClassWithoutSecureCoding",
       false,
       false,
       unknownClass,
       {note},
       false,
       false,
       Slot::Cleared},
      {"UnknownClassWithSecureCoding",
       false,
       true,
       unknownClass,
       {note},
       false,
       true,
       Slot::ReadCorrupt,
       "LXTestNoTe"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         UtilitiesUnarchiveTest,
                         ::testing::ValuesIn(unarchiveCases()),
                         [](const ::testing::TestParamInfo<UnarchiveCase>& caseInfo) {
                           // GoogleTest builds the test's name from this, so case names must be
                           // unique and made of letters, digits and underscores.
                           return caseInfo.param.name;
                         });

TEST(UtilitiesTest, ArchivingFallsBackToTheLegacyEncoderAndLogsTheFirstError) {
  const auto looped = TestNote::make(TestNote::secureClass(), "loop");
  // The note now refers to itself, which neither encoder can write: the "cycle" case expects no
  // data even after the fallback.
  looped->setNext(looped);
  const struct {
    const char* name;
    CodedObject object;
    bool secure;
    bool encodes;
    bool logged;
    Slot slot;
    std::string mentioned;
  } cases[] = {
      {"secure class", TestNote::make(TestNote::secureClass(), "n"), true, true, false,
       Slot::Cleared, ""},
      {"class without secure coding", TestNote::make(TestNote::plainClass(), "p"), true, true, true,
       Slot::Cleared, "LXPlainTestNote"},
      {"without secure coding", TestNote::make(TestNote::plainClass(), "p"), false, true, false,
       Slot::Cleared, ""},
      {"cycle", looped, true, false, true, Slot::InvalidValue, "itself"},
      {"no object", Value::uid(3), false, false, true, Slot::InvalidValue, ""},
  };
  // Log and slot are made afresh for each case, so nothing carries over from the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLog log;
    const NSErrorPtr before = NSError::make("Earlier", 1, "an error from before");
    NSErrorPtr slot = before;
    const std::optional<Bytes> data =
        Utilities::archivedDataWithRootObject(c.object, c.secure, &slot);
    EXPECT_EQ(data.has_value(), c.encodes);
    expectSlot(slot, before, c.slot);
    expectLog(log, kArchive, c.logged, slot, c.mentioned);
    if (data) {
      // Reads the data back without the helper or a list of classes, so notes of the plain class
      // can be checked the same way, whichever encoder wrote them.
      const auto note =
          platform::NSKeyedUnarchiver::unarchiveObjectWithData(*data).object<TestNote>();
      ASSERT_TRUE(note);
      EXPECT_EQ(note->title(), c.object.object<TestNote>()->title());
    }
  }
  // Undoes the self-reference once the cycle case has used it.
  looped->setNext({});
}

}  // namespace
