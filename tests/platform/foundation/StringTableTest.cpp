/*
 * Feeds gettext catalog text to the parser and checks what it keeps, what it leaves out and how it
 * refuses. A good catalog yields a table of plain translations; a bad one yields null and an error
 * whose text names file and line. Loading from disk reports failure the same way, through the
 * error pointer.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/foundation/StringTable.h"

using platform::StringTable;

namespace {

TEST(StringTableTest, ReadsWhatACompiledCatalogWouldHold) {
  // A raw string, so the backslash escapes reach the parser undecoded.
  const char* text = R"(# comment
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

#. for translators
msgid "Joined"
msgstr "first "
  "second"

msgid "Escapes"
msgstr "tab\tquote\" backslash\\ newline\n"

msgid "Untranslated"
msgstr ""

#, fuzzy, c-format
msgid "Fuzzy"
msgstr "not reviewed"

msgctxt "menu"
msgid "With Context"
msgstr "skipped"

msgid "One File"
msgid_plural "%d Files"
msgstr[0] "a"
msgstr[1] "b"

#~ msgid "Obsolete"
#~ msgstr "gone"
msgid "Last"
msgstr "last entry, no blank line before it")";
  platform::NSErrorPtr error;
  auto table = StringTable::parse(text, "t.po", &error);
  ASSERT_TRUE(table) << error->localizedDescription();
  const std::map<std::string, std::string> expected = {
      {"Joined", "first second"},
      {"Escapes", "tab\tquote\" backslash\\ newline\n"},
      {"Last", "last entry, no blank line before it"},
  };
  // Comparing the whole map also proves what is left out: the header, the untranslated, fuzzy,
  // context, plural and obsolete entries.
  EXPECT_EQ(table->entries(), expected);
  EXPECT_EQ(table->textForKey("Untranslated"), nullptr);
}

TEST(StringTableTest, MalformedCatalogsNameFileAndLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"msgid \"a\"\nmsgstr \"unterminated\n", "x.po:2: a quoted string is expected"},
      {"msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n", "x.po:3: unexpected \"msgid\""},
      {"msgid \"a\"\n", "x.po:1: an entry needs a msgid and a msgstr"},
      {"msgstr \"a\"\n", "x.po:1: unexpected \"msgstr\""},
      {"\"stray\"\n", "x.po:1: text outside an entry"},
      {"msgid \"a\"\nmsgstr \"x\"\nmsgid \"a\"\nmsgstr \"y\"\n", "x.po:3: duplicate msgid \"a\""},
      {"msgid \"a\"\nmsgstr \"bad \\q escape\"\n", "x.po:2: unknown escape \\q"},
      {"msgid \"a\"\nmsgstr \"ends in \\\"\n", "x.po:2: the string ends inside an escape"},
      {"msgid \"a\"\nmsgstr \"in\"side\"\n", "x.po:2: a quote inside a string must be escaped"},
      {"msgid \"a\"\nmsgstr \"\xC3\x28\"\n", "x.po:0: not UTF-8 text"},
      {"msgid \"a\"\nmsgfoo \"b\"\n", "x.po:2: unexpected \"msgfoo\""},
  };
  for (const Case& c : cases) {
    platform::NSErrorPtr error;
    EXPECT_EQ(StringTable::parse(c.text, "x.po", &error), nullptr) << c.text;
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->localizedDescription(), c.error);
  }
}

TEST(StringTableTest, LoadingRefusesWhatIsNotACatalogFile) {
  platform::NSErrorPtr error;
  EXPECT_EQ(StringTable::load("/nonexistent/t.po", &error), nullptr);
  ASSERT_TRUE(error);
  // For a path that does not exist, the code is the system's errno value.
  EXPECT_EQ(error->code(), ENOENT);
  // Cleared so that the check below cannot pass on the first call's error.
  error.reset();
  EXPECT_EQ(StringTable::load("/", &error), nullptr);  // a folder, never read
  ASSERT_TRUE(error);
}

}  // namespace
