/*
 * Asks for resource values of real files made in a temporary folder and compares them with what
 * the file system says. The fixture's helper creates an entry and returns its URL, so an entry
 * exists as soon as its table row has been initialised. The cases set names against contents, to
 * show that an extension counts only when the kind of entry agrees with it.
 */
#include "platform/foundation/NSURL+ResourceValues.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/ScopedTemporaryDirectory.h"

using platform::NSURL;
using platform::resourceValueForKey;
using platform::Value;

namespace {

class ResourceValuesTest : public ::testing::Test {
 protected:
  // Creates the entry before returning its URL. The stream is a temporary that is closed at the
  // end of its statement, so the file is complete when the caller gets the URL.
  NSURL make(const std::string& name, bool asFolder = false) {
    const std::string path = folder.file(name);
    if (asFolder)
      std::filesystem::create_directory(path);
    else
      std::ofstream(path) << "content";
    return NSURL::fileURLWithPath(path);
  }
  platform::testing::ScopedTemporaryDirectory folder;
};

TEST_F(ResourceValuesTest, TypeIdentifierAndKindOfFile) {
  // A named pipe is neither a regular file nor a folder, so in spite of its picture extension it
  // must get only the most general type.
  ASSERT_EQ(::mkfifo(folder.file("pipe.jpg").c_str(), 0600), 0);
  const struct {
    NSURL url;
    const char* type;
    bool directory;
    bool package;
  } cases[] = {
      {make("photo.JPG"), "public.jpeg", false, false},
      {make("IMG_0042.cr2"), "com.canon.cr2-raw-image", false, false},
      {make("notes.unknown-extension"), "public.data", false, false},
      {make("no extension"), "public.data", false, false},
      {make("Album.jpg", true), "public.folder", true, false},  // a folder named like a picture
      {make("Editor.app", true), "com.apple.application-bundle", true, true},
      {make("plain folder", true), "public.folder", true, false},
      {NSURL::fileURLWithPath(folder.file("pipe.jpg")), "public.item", false, false},
      {make("not-a-bundle.app"), "public.data", false, false},  // a file named like a package
  };
  for (const auto& c : cases) {
    const std::string name = c.url.lastPathComponent();
    EXPECT_EQ(resourceValueForKey(c.url, platform::NSURLTypeIdentifierKey), Value(c.type)) << name;
    EXPECT_EQ(resourceValueForKey(c.url, platform::NSURLIsDirectoryKey),
              Value::boolean(c.directory))
        << name;
    EXPECT_EQ(resourceValueForKey(c.url, platform::NSURLIsPackageKey), Value::boolean(c.package))
        << name;
  }
}

TEST_F(ResourceValuesTest, CreationDateIsTheBirthTimeWhereKept) {
  const NSURL url = make("photo.jpg");
  struct statx status;
  // Taken before the times are changed. The returned mask tells whether the file system supplied a
  // birth time, which decides the expectation at the end.
  ASSERT_EQ(::statx(AT_FDCWD, url.path().c_str(), 0, STATX_BTIME | STATX_MTIME, &status), 0);
  // Move the modification time far away: where the file system keeps a birth time, the
  // creation date must not follow it.
  const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  // Sets the access and modification times; a birth time is not changed by this call.
  ASSERT_EQ(::utimes(url.path().c_str(), old), 0);
  const std::optional<Value> created = resourceValueForKey(url, platform::NSURLCreationDateKey);
  ASSERT_TRUE(created && created->type() == Value::Type::Date);
  // The date value counts from the start of 2001 in UTC, which is 978307200 seconds after the
  // start of 1970; adding them makes it comparable with the system's times.
  const double since1970 = created->dateValue() + 978307200.0;
  // Without a birth time the modification time stands in for it, so the value set above has to
  // come back exactly.
  if (status.stx_mask & STATX_BTIME)
    EXPECT_NEAR(since1970, status.stx_btime.tv_sec + status.stx_btime.tv_nsec / 1e9, 1e-6);
  else
    EXPECT_EQ(since1970, 1000000000.0);
}

TEST_F(ResourceValuesTest, NothingForWhatCannotBeRead) {
  const NSURL missing = NSURL::fileURLWithPath(folder.file("missing.jpg"));
  // The two yes-or-no keys must give no value either: false would claim that the entry exists and
  // is something else.
  for (std::string_view key : {platform::NSURLTypeIdentifierKey, platform::NSURLCreationDateKey,
                               platform::NSURLIsDirectoryKey, platform::NSURLIsPackageKey})
    EXPECT_EQ(resourceValueForKey(missing, key), std::nullopt) << key;
  // An existing file does not help with a key that is not supported.
  EXPECT_EQ(resourceValueForKey(make("a.jpg"), "NSURLFileSizeKey"), std::nullopt);
  // A URL that is not a file URL has no resource values here, whatever its path ends in.
  EXPECT_EQ(resourceValueForKey(*NSURL::URLWithString("https://example.com/a.jpg"),
                                platform::NSURLTypeIdentifierKey),
            std::nullopt);
}

}  // namespace
