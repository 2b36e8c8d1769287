/*
 * Checks that TakenFileNames, which remembers one folder listing for a whole run, hands out the
 * same free names as ShareViewController does by listing the folder each time. The caller's part
 * is a cycle: ask uniquePath for a name, create the file, then report the name with take.
 * FaultingFileManager counts the listings, so the tests also bound how often the folder is read.
 * The later tests cover a file deleted behind the run's back and a folder that does not exist at
 * first.
 */
#include "share/TakenFileNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/testing/FaultingFileManager.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "share/ShareViewController.h"

namespace {

using lumetra::TakenFileNames;
using Operation = platform::testing::FaultingFileManager::Operation;
namespace fs = std::filesystem;

// A run that takes every name it is given answers, from its one listing, what a fresh listing
// would answer each time.
TEST(TakenFileNamesTest, NamesTakenByTheRunAreThoseAFreshListingWouldGive) {
  // These differ from the names asked for below in letter case, in composed against decomposed
  // accents and in ß against SS, so both ways of finding a free name must agree on which spellings
  // clash.
  const std::vector<std::string> names = {"a.jpg",           "A-1.JPG",       "a-3.jpg",
                                          "\u00e9.jpg",      "E\u0301-1.JPG", "b",
                                          "stra\u00dfe.tif", "STRASSE-2.TIF", "c.tar.gz"};
  const std::vector<std::string> shared = {"a.jpg", "A.JPG",       "\u00e9.jpg",      "b",
                                           "B",     "STRASSE.TIF", "stra\u00dfe.tif", "c.tar.gz",
                                           "d.png"};
  // A fixed seed gives the same sequence of names on each run, so a failure can be repeated.
  std::mt19937 random(11);
  platform::testing::ScopedTemporaryDirectory folder;
  for (const std::string& name : names)
    std::ofstream(folder.file(name)).put('x');
  platform::testing::FaultingFileManager files;
  TakenFileNames taken(folder.path());
  int numberedAboveOne = 0;
  for (int copy = 0; copy < 60; ++copy) {
    const std::string destination = folder.file(shared[random() % shared.size()]);
    SCOPED_TRACE(destination);
    const std::string unique = taken.uniquePath(destination, files);
    // Both are asked while the folder is in the same state. Creating the file first would make the
    // fresh listing see a name that the run had only just been given.
    ASSERT_EQ(unique, lumetra::ShareViewController::uniqueFileNameUsingNumber(destination, files));
    ASSERT_FALSE(fs::exists(unique));
    std::ofstream(unique).put('x');
    // Keeps the remembered names in step with the disk; without it the run would not know of the
    // file just written.
    taken.take(platform::lastPathComponent(unique));
    const std::string stem = platform::stringByDeletingPathExtension(platform::lastPathComponent(unique));
    const size_t dash = stem.rfind('-');
    // For "a-3.jpg" the stem is "a-3" and the number 3 counts; "a-1.jpg" and "a.jpg" do not. Above
    // 1 there are lower numbers that may have been freed, which is what an extra listing can find
    // out.
    numberedAboveOne += dash != std::string::npos && std::atoi(stem.c_str() + dash + 1) > 1;
  }
  // The run's first listing, at most one more for each answer numbered above 1, and one per
  // fresh listing it was compared with.
  EXPECT_LE(files.calls(Operation::ContentsOfDirectory), 1 + numberedAboveOne + 60);
}

// A name freed during the run, below the number the run reached, is given again.
TEST(TakenFileNamesTest, ANameFreedDuringTheRunIsGivenAgain) {
  platform::testing::ScopedTemporaryDirectory folder;
  for (const char* name : {"a.jpg", "a-1.jpg", "a-2.jpg"})
    std::ofstream(folder.file(name)).put('x');
  platform::testing::FaultingFileManager files;
  TakenFileNames taken(folder.path());
  // a, a-1 and a-2 are on disk, so 3 is the first free number.
  const std::string first = taken.uniquePath(folder.file("a.jpg"), files);
  EXPECT_EQ(first, folder.file("a-3.jpg"));
  std::ofstream(first).put('x');
  taken.take("a-3.jpg");
  // The run is not told of this removal, so it has to notice the gap from the folder itself.
  fs::remove(folder.file("a-1.jpg"));
  EXPECT_EQ(taken.uniquePath(folder.file("a.jpg"), files), folder.file("a-1.jpg"));
}

TEST(TakenFileNamesTest, AFolderThatCannotBeListedIsListedAgainAtTheNextName) {
  platform::testing::ScopedTemporaryDirectory temporary;
  const std::string folder = temporary.file("Documents");
  platform::testing::FaultingFileManager files;
  TakenFileNames taken(folder);
  // The folder does not exist yet, so nothing is known to clash and the name comes back unchanged.
  // The failure must not be remembered as an empty listing.
  EXPECT_EQ(taken.uniquePath(folder + "/a.jpg", files), folder + "/a.jpg");
  EXPECT_FALSE(taken.listed());

  fs::create_directory(folder);
  std::ofstream(folder + "/a.jpg").put('x');
  EXPECT_EQ(taken.uniquePath(folder + "/a.jpg", files), folder + "/a-1.jpg");
  EXPECT_TRUE(taken.listed());
  // One listing that failed and one that succeeded; the failed attempt counts too.
  EXPECT_EQ(files.calls(Operation::ContentsOfDirectory), 2);
}

}  // namespace
