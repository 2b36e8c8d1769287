/*
 * Loads the string tables of each language from the source tree and checks them against the keys
 * and format arguments that the programs use. The first test pins the list of languages and
 * compares each table's keys with kKeysByTable. The other three take the languages as the bundle
 * lists them, fill chosen formats with sample arguments and look for those arguments in the
 * result. Nothing is shared between the tests but the two constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/foundation/StringTable.h"

namespace {

// LUMETRA_SOURCE_DIR has to be a string literal set by the build, since it is joined to
// "/resources" by placing the two literals side by side.
const std::string kResources = LUMETRA_SOURCE_DIR "/resources";

// Every key the programs look up, by the table that holds it.
const std::map<std::string, std::set<std::string>> kKeysByTable = {
    {"Common",
     {"Preparing", "File Status String Format", "File Status Finished", "OK", "Cancel",
      // Why a shared item was not shared, and the line that says it.
      "Item Failed Format", "Item Number Format", "Not a picture or a link",
      "Nothing to share: none of the items is a picture or a link.", "Nothing was delivered",
      "Not a picture", "This kind of picture cannot be read on this system (%@)",
      "%@ is not installed", "%@ is too old", "%@ cannot be loaded", "Nothing was piped in",
      "More than 1 GiB: not a picture", "Only file:// and https:// links can be shared",
      "Only https:// links are downloaded: an http:// server cannot prove who it is",
      "Download Status Format", "The download took too long",
      "The server stopped sending the download", "Download Not Stored Format",
      "The picture is damaged", "Too Large To Preview Format",
      "The download is larger than a picture may be", "The server's certificate is not trusted",
      "The link leads to an address that is not https://", "Not a regular file",
      "The link names no file", "Staging Folder Unusable Format",
      "The folder shared with Lumetra cannot be found or made.", "No such file or directory",
      "Permission denied", "Operation not permitted", "No space left on device",
      "Disk quota exceeded", "Read-only file system", "File exists", "Is a directory",
      "Not a directory", "Input/output error", "File too large", "File name too long",
      "Too many levels of symbolic links",
      // What assistive technologies call the panel's parts (the interfaces name these keys).
      "Preview", "Progress", "Status", "Done"}},
    {"com.lumetra.LumetraAction",
     {"Cannot Proceed", "Lumetra needs access to the Photo Library",
      "Restricted: Lumetra needs access to the Photo Library", "Unnamed",
      "LumetraAction has no access to the photo library. To grant it, run: %@",
      "The photo library at %@ is damaged: %@", "The photo library at %@ cannot be written: %@",
      "Pictures you share with it are added to the album \u201C%@\u201D.",
      "To allow access later, run: %@"}},
    {"com.lumetra.CopyToLumetra", {}},
};

// A new string has to be added to kKeysByTable and to its table in all seven languages, or this
// test fails.
TEST(StringTablesTest, EveryTableOfEveryLanguageLoadsWithEveryKey) {
  const std::vector<std::string> expected = {"de", "en", "es", "fr", "ja", "zh-HK", "zh-Hans"};
  // The comparison is of vectors, so the order counts too: byte order, which puts "zh-HK" before
  // "zh-Hans" because a capital K sorts before a small a.
  ASSERT_EQ(platform::NSBundle("com.lumetra.LumetraAction", kResources).localizations(), expected);
  for (const std::string& localization : expected) {
    for (const auto& [table, keys] : kKeysByTable) {
      const std::string path = kResources + "/strings/" + localization + "/" + table + ".po";
      platform::NSErrorPtr error;
      auto strings = platform::StringTable::load(path, &error);
      // Fatal, because the entries are read through this pointer just below; the loader's own
      // message tells what was wrong with the table.
      ASSERT_TRUE(strings) << error->localizedDescription();
      std::set<std::string> found;
      for (const auto& [key, text] : strings->entries()) {
        found.insert(key);
        // Not fatal, so one run reports each entry that has this text, with its path and key.
        EXPECT_NE(text, "<!>") << path << " " << key;
      }
      // Equality of sets catches both directions: a key missing from a language and a key that no
      // longer belongs there. For com.lumetra.CopyToLumetra the set is empty, so its tables must
      // exist and load, yet hold no entries.
      EXPECT_EQ(found, keys) << path;
    }
  }
}

TEST(StringTablesTest, ProgressFormatTakesProcessedThenTotal) {
  for (const std::string& localization : platform::NSBundle("x", kResources).localizations()) {
    auto strings = platform::StringTable::load(kResources + "/strings/" + localization + "/Common.po");
    ASSERT_TRUE(strings) << localization;
    const std::string format = *strings->textForKey("File Status String Format");
    // Two different single digits, so that each argument can be found again in the text and their
    // order read from the positions.
    const std::string text = platform::stringWithFormat(format, 2L, 5L);
    EXPECT_EQ(text.find('%'), std::string::npos) << localization << ": " << text;
    const size_t two = text.find('2'), five = text.find('5');
    ASSERT_NE(two, std::string::npos) << localization << ": " << text;
    ASSERT_NE(five, std::string::npos) << localization << ": " << text;
    // A language may put the total first, but only by naming the arguments' positions.
    const size_t first = format.find("%1$"), second = format.find("%2$");
    // A format with "%2$" ahead of "%1$" counts as reordered, and then 5 must come before 2.
    // Without positions both searches give npos, reordered is false, and 2 must come first.
    const bool reordered = first != std::string::npos && second != std::string::npos && second < first;
    EXPECT_EQ(five < two, reordered) << localization << ": " << text;
  }
}

// The reason for a picture whose decoder is missing is one text inside another: each keeps its
// argument, in every language.
TEST(StringTablesTest, MissingDecoderReasonsKeepWhatIsMissing) {
  for (const std::string& localization : platform::NSBundle("x", kResources).localizations()) {
    auto strings = platform::StringTable::load(kResources + "/strings/" + localization + "/Common.po");
    ASSERT_TRUE(strings) << localization;
    for (const char* key : {"%@ is not installed", "%@ is too old", "%@ cannot be loaded"}) {
      // The inner text is filled first and then handed to the outer format as an argument. With
      // the keys' own wording the result would read "This kind of picture cannot be read on this
      // system (libheif.so.1 is not installed)".
      const std::string problem = platform::stringWithFormat(*strings->textForKey(key), "libheif.so.1");
      const std::string text = platform::stringWithFormat(
          *strings->textForKey("This kind of picture cannot be read on this system (%@)"), problem);
      // A percent sign left over from either round would mean a placeholder that took no argument.
      EXPECT_EQ(text.find('%'), std::string::npos) << localization << ": " << text;
      EXPECT_NE(text.find("libheif.so.1"), std::string::npos) << localization << ": " << text;
    }
  }
}

// Checks that both arguments reach the text, not which comes first, so a translation may name the
// cause before the place.
TEST(StringTablesTest, LibraryMessagesTakeTheirPlaceThenTheCause) {
  for (const std::string& localization : platform::NSBundle("x", kResources).localizations()) {
    auto strings =
        platform::StringTable::load(kResources + "/strings/" + localization + "/com.lumetra.LumetraAction.po");
    ASSERT_TRUE(strings) << localization;
    for (const char* key : {"The photo library at %@ is damaged: %@", "The photo library at %@ cannot be written: %@"}) {
      // The two samples share no wording, so finding one can't be mistaken for finding the other.
      const std::string text = platform::stringWithFormat(*strings->textForKey(key), "/home/u/Library", "the cause");
      EXPECT_EQ(text.find('%'), std::string::npos) << localization << ": " << text;
      EXPECT_NE(text.find("/home/u/Library"), std::string::npos) << localization << ": " << text;
      EXPECT_NE(text.find("the cause"), std::string::npos) << localization << ": " << text;
    }
    // This message has a single argument, the command to run; losing it in a translation would
    // leave the user with advice that can't be followed.
    const std::string advice = platform::stringWithFormat(
        *strings->textForKey("LumetraAction has no access to the photo library. To grant it, run: %@"), "grant-it");
    EXPECT_NE(advice.find("grant-it"), std::string::npos) << localization << ": " << advice;
  }
}

}  // namespace
