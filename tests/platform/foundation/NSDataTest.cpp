/*
 * Checks reading and writing whole files by URL: plain and atomic writes, replacement, failures,
 * and which files a read refuses. Each test has a temporary folder of its own. A failed read gives
 * nullopt and an empty file gives empty bytes, and the checks rely on that difference.
 */
#include "platform/foundation/NSData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/ScopedTemporaryDirectory.h"

using platform::Bytes;
using platform::NSData;
using platform::NSURL;

namespace {

class NSDataTest : public ::testing::Test {
 protected:
  NSURL url(const std::string& name) const { return NSURL::fileURLWithPath(folder.file(name)); }
  platform::testing::ScopedTemporaryDirectory folder;
};

TEST_F(NSDataTest, WritesThenReadsBack) {
  // The zero byte would cut the data short if it were handled as a C string; 0xff and the newline
  // would show any text conversion.
  const Bytes data = {'b', 'p', 0, 0xff, '\n'};
  for (bool atomically : {true, false}) {
    const NSURL file = url(atomically ? "atomic" : "plain");
    ASSERT_TRUE(NSData::writeToURL(data, file, atomically));
    EXPECT_EQ(NSData::dataWithContentsOfURL(file), data);
    ASSERT_TRUE(NSData::writeToURL(Bytes{'x'}, file, atomically));  // replaces, never appends
    EXPECT_EQ(NSData::dataWithContentsOfURL(file), Bytes{'x'});
  }
  EXPECT_EQ(NSData::dataWithContentsOfURL(url("empty")), std::nullopt);
  ASSERT_TRUE(NSData::writeToURL({}, url("empty"), true));
  EXPECT_EQ(NSData::dataWithContentsOfURL(url("empty")), Bytes{});
}

TEST_F(NSDataTest, AtomicWriteLeavesOnlyTheFinishedFile) {
  ASSERT_TRUE(NSData::writeToURL(Bytes(100000, 'a'), url("cache.dat"), true));
  // Much shorter than the first write, so a tail of old bytes would show. The listing below would
  // also reveal a helper file left beside the result.
  ASSERT_TRUE(NSData::writeToURL(Bytes(10, 'b'), url("cache.dat"), true));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"cache.dat"});
  EXPECT_EQ(NSData::dataWithContentsOfURL(url("cache.dat")), Bytes(10, 'b'));
}

TEST_F(NSDataTest, FailedWritesReportFalseAndKeepTheOldFile) {
  ASSERT_TRUE(NSData::writeToURL(Bytes{'o', 'l', 'd'}, url("kept"), true));
  // The parent folder is missing, and a write does not create it in either mode.
  EXPECT_FALSE(NSData::writeToURL(Bytes{'x'}, url("missing folder/file"), true));
  EXPECT_FALSE(NSData::writeToURL(Bytes{'x'}, url("missing folder/file"), false));
  std::filesystem::create_directory(folder.file("a folder"));
  // A folder stands at the target path: the write must fail and leave it in place.
  EXPECT_FALSE(NSData::writeToURL(Bytes{'x'}, url("a folder"), true));
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("a folder")));
  EXPECT_EQ(NSData::dataWithContentsOfURL(url("kept")), (Bytes{'o', 'l', 'd'}));
}

TEST_F(NSDataTest, ReadsOnlyRegularFilesWithinTheLimit) {
  ASSERT_TRUE(NSData::writeToURL(Bytes(1000, 'a'), url("big"), false));
  EXPECT_EQ(NSData::dataWithContentsOfURL(url("big"), 1000), Bytes(1000, 'a'));
  // The limit is inclusive, so 1000 bytes pass at 1000. One byte over refuses the whole file
  // instead of returning its first 999 bytes.
  EXPECT_EQ(NSData::dataWithContentsOfURL(url("big"), 999), std::nullopt);
  ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(NSData::dataWithContentsOfURL(url("fifo")), std::nullopt);  // and does not block
  // A device without an end, so reading until end of file would never finish.
  EXPECT_EQ(NSData::dataWithContentsOfURL(NSURL::fileURLWithPath("/dev/zero")), std::nullopt);
  EXPECT_EQ(NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(folder.path())), std::nullopt);
  // A URL that is not a file URL yields nothing.
  EXPECT_EQ(NSData::dataWithContentsOfURL(*NSURL::URLWithString("https://example.com/x")),
            std::nullopt);
}

}  // namespace
