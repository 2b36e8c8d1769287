/*
 * Runs the lumetra-photos tool as a child process against a temporary photo library and checks its
 * output, its exit status and what it leaves on disk. The fixture's tests set the library up
 * through the photo API in this process or through the tool's own import, then run commands and
 * compare. Some start several imports at once, damage or remove the database, or make the library
 * read-only. The last test kills imports at random moments and checks the whole library after each
 * kill. Throughout, exit status 0 means success, 1 a failure and 2 wrong usage.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHCollectionListChangeRequest.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/RandomKills.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "platform/testing/WholeLibraryCheck.h"
#include "tests/platform/photos/PhotoTestSupport.h"

namespace platform {
namespace {

using testing::ChildProcess;
using testing::TemporaryPhotoLibrary;
using testing::TestFiles;
using testing::TestPictures;

const std::string kTool = std::string(LUMETRA_BINARY_DIR) + "/tools/lumetra-photos/lumetra-photos";
// Bounds the wait for each import started in the background, so that one that hangs fails its test
// instead of blocking the suite.
constexpr auto kBoundedWait = std::chrono::seconds(120);

ChildProcess::Outcome runTool(const std::vector<std::string>& arguments) { return ChildProcess::run(kTool, arguments); }

class LumetraPhotosTest : public ::testing::Test {
 protected:
  // A failed write is recorded but does not stop the test, so the path is returned either way.
  std::string picture(const std::string& name, int width, int height, uint32_t seed = 0) {
    std::string path = m_library.folder().file(name);
    EXPECT_TRUE(TestPictures::writeJPEG(path, width, height, seed));
    return path;
  }
  // The identifier comes from the placeholder, which exists inside the change block before the
  // album is committed. The block may write to the local variable because the call waits for the
  // change to finish; a null result means that it succeeded.
  std::string createAlbum(const std::string& title) {
    std::string identifier;
    EXPECT_EQ(m_library.performChangesAndWait([&] {
      identifier = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(title)
                       ->placeholderForCreatedAssetCollection()
                       ->localIdentifier();
    }),
              nullptr);
    return identifier;
  }

  TemporaryPhotoLibrary m_library;
};

// A date as the tool prints it: local time.
std::string localTime(time_t seconds) {
  struct tm local;
  // The text takes 19 characters and a terminating null, so 32 bytes are enough.
  char text[32];
  ::localtime_r(&seconds, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Builds albums, a folder, a smart album and three assets in one change, then compares the
// listings character for character, including their order.
TEST_F(LumetraPhotosTest, ShowsAlbumsAssetsAndOneAsset) {
  const std::string a = m_library.folder().file("IMG_0001.JPG");
  ASSERT_TRUE(TestPictures::writeJPEG(a, 40, 30, 0, 1, "2020:08:27 23:16:12"));
  const std::string b = picture("b.jpg", 8, 6), c = picture("c.jpg", 2, 2);
  // Without a capture date, a picture is dated by its file.
  const struct timespec bTimes[2] = {{1500000000, 0}, {1500000000, 0}};
  // The file times must be set before the assets are created below, since that is when the
  // pictures enter the library.
  ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), bTimes, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, c.c_str(), bTimes, 0), 0);
  std::string sentId, tripsId, romeId, smartId, aId, bId, cId;
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    auto sent = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Sent to Lumetra");
    auto trips = PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle("Trips");
    auto rome = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Rome");
    auto smart = PHAssetCollectionChangeRequest::creationRequestForSmartAlbumWithTitle("Favourites");
    // Puts Rome inside Trips, so the listings must cope with an album that is not at the top
    // level.
    trips->addChildCollections({rome->placeholderForCreatedAssetCollection()});
    auto assetA = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(a));
    auto assetB = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(b));
    auto assetC = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(c));
    // The first asset goes into two albums and the third into none, which tells a listing of one
    // album apart from a listing of everything.
    sent->addAssets({assetA->placeholderForCreatedAsset(), assetB->placeholderForCreatedAsset()});
    rome->addAssets({assetA->placeholderForCreatedAsset()});
    sentId = sent->placeholderForCreatedAssetCollection()->localIdentifier();
    tripsId = trips->placeholderForCreatedCollectionList()->localIdentifier();
    romeId = rome->placeholderForCreatedAssetCollection()->localIdentifier();
    smartId = smart->placeholderForCreatedAssetCollection()->localIdentifier();
    aId = assetA->placeholderForCreatedAsset()->localIdentifier();
    bId = assetB->placeholderForCreatedAsset()->localIdentifier();
    cId = assetC->placeholderForCreatedAsset()->localIdentifier();
  }),
            nullptr);

  auto albums = runTool({"albums"});
  EXPECT_EQ(albums.exitStatus, 0) << albums.error;
  // The columns are identifier, kind, number of assets and title, separated by tabs. A folder
  // shows a dash for its number, and an album inside a folder follows it with its title indented
  // by two spaces.
  EXPECT_EQ(albums.output, sentId + "\talbum\t2\tSent to Lumetra\n" + tripsId + "\tfolder\t-\tTrips\n" + romeId +
                               "\talbum\t1\t  Rome\n" + smartId + "\tsmart album\t0\tFavourites\n");

  // Worked out in this machine's time zone, so the test does not depend on where it runs. The
  // first picture's capture date names no zone and is expected exactly as it was written.
  const std::string fileDate = localTime(1500000000);
  const std::string lineA = aId + "\tIMG_0001.JPG\t40x30\tpublic.jpeg\t2020-08-27 23:16:12\n",
                    lineB = bId + "\tb.jpg\t8x6\tpublic.jpeg\t" + fileDate + "\n",
                    lineC = cId + "\tc.jpg\t2x2\tpublic.jpeg\t" + fileDate + "\n";
  // Titles match by exact case: "Rome" is found, while "rome" fails with status 1 and prints
  // nothing to standard output.
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string output;
  } listings[] = {
      {{"assets"}, 0, lineA + lineB + lineC},
      {{"assets", "Sent to Lumetra"}, 0, lineA + lineB},
      {{"assets", "Rome"}, 0, lineA},  // found inside its folder
      {{"assets", "rome"}, 1, ""},
  };
  for (const auto& listing : listings) {
    SCOPED_TRACE(listing.arguments.back());
    auto run = runTool(listing.arguments);
    EXPECT_EQ(run.exitStatus, listing.exitStatus) << run.error;
    EXPECT_EQ(run.output, listing.output);
  }

  auto show = runTool({"show", aId});
  EXPECT_EQ(show.exitStatus, 0) << show.error;
  auto asset = m_library.store()->asset(aId);
  ASSERT_TRUE(asset);
  // The size is taken from the source file but the path from the store, so the stored original
  // must have as many bytes as the picture it came from. Rome is listed without the folder around
  // it.
  EXPECT_EQ(show.output, "Identifier: " + aId +
                             "\nFile name: IMG_0001.JPG\nType: public.jpeg\nPixel size: 40 x 30\n"
                             "Date taken: 2020-08-27 23:16:12\nFile size: " +
                             std::to_string(TestFiles::read(a).size()) + " bytes\nOriginal: " +
                             m_library.store()->originalPath(*asset) + "\nAlbums: Sent to Lumetra, Rome\n");
  // An unknown identifier is a failure, not wrong usage, hence 1 and not 2.
  EXPECT_EQ(runTool({"show", "no-such-asset"}).exitStatus, 1);
}

TEST_F(LumetraPhotosTest, SetsAndResetsAProgramsAccess) {
  const std::string program = "com.lumetra.LumetraAction";
  // The steps share one library and depend on their order: the second plain "access" must still
  // report the restriction that the step before it stored.
  const struct {
    std::vector<std::string> arguments;
    const char* printed;
    PHAuthorizationStatus kept;
  } steps[] = {
      {{"access", program}, "not determined", PHAuthorizationStatusNotDetermined},
      {{"access", "LumetraAction", "grant"}, "authorized", PHAuthorizationStatusAuthorized},  // by its name
      {{"access", program, "deny"}, "denied", PHAuthorizationStatusDenied},
      {{"access", program, "restrict"}, "restricted", PHAuthorizationStatusRestricted},
      {{"access", program}, "restricted", PHAuthorizationStatusRestricted},
      {{"access", program, "reset"}, "not determined", PHAuthorizationStatusNotDetermined},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.arguments.back());
    auto run = runTool(step.arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    EXPECT_EQ(run.output, program + ": " + step.printed + "\n");
    // Read through the store in this process, so a status that was printed but not saved is
    // caught. It is kept under the full identifier even where the step gave the short name.
    EXPECT_EQ(m_library.store()->authorizationStatus(program), step.kept);
  }
  // A program that does not use the library is refused, with those that do.
  for (const char* unknown : {"com.lumetra.LumetraActionX", "CopyToLumetra", "lumetraaction"}) {
    SCOPED_TRACE(unknown);
    auto run = runTool({"access", unknown, "grant"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.output.empty()) << run.output;
    EXPECT_NE(run.error.find("LumetraAction (com.lumetra.LumetraAction)"), std::string::npos) << run.error;
    // The refused grant must leave no record behind.
    EXPECT_EQ(m_library.store()->authorizationStatus(unknown), PHAuthorizationStatusNotDetermined);
  }
}

TEST_F(LumetraPhotosTest, ExitStatusTellsUsageErrorsFromFailures) {
  // The file exists but holds no picture, so importing it is a failure of the work and not of the
  // command line.
  std::ofstream(m_library.folder().file("notes.txt")) << "words";
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
  } cases[] = {
      {{}, 2},
      {{"--help"}, 0},
      {{"frobnicate"}, 2},
      {{"albums", "extra"}, 2},
      {{"show"}, 2},
      {{"access", "LumetraAction", "maybe"}, 2},
      {{"check", "extra"}, 2},
      {{"import"}, 2},
      {{"import", m_library.folder().file("notes.txt")}, 1},
  };
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, and the first case has no arguments.
    SCOPED_TRACE(c.arguments.empty() ? "(nothing)" : c.arguments.front());
    auto run = runTool(c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.error;
    // Help goes where it was asked for; a usage error also says how to use the tool; a failure
    // says only what failed.
    const std::string& usageShownOn = c.exitStatus == 0 ? run.output : run.error;
    // Compares two truth values: the usage text must be present for status 0 and 2 and absent for
    // 1.
    EXPECT_EQ(usageShownOn.find("Usage: lumetra-photos") != std::string::npos, c.exitStatus != 1);
  }
}

TEST_F(LumetraPhotosTest, VersionIsOneLineWithTheToolsName) {
  auto run = runTool({"--version"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.output.starts_with("lumetra-photos ")) << run.output;
  // A single newline shows that nothing follows the version line.
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

TEST_F(LumetraPhotosTest, TwoImportsAtOnceBothLand) {
  const std::string albumId = createAlbum("Sent to Lumetra");
  // The second list starts as a copy of the first, so both imports name the same album.
  std::vector<std::string> first{"import", "--album", "Sent to Lumetra"}, second = first;
  for (int i = 0; i < 10; ++i) {
    first.push_back(picture("first-" + std::to_string(i) + ".jpg", 64, 48, i));
    // Seeds 100 to 109 do not meet the first import's 0 to 9.
    second.push_back(picture("second-" + std::to_string(i) + ".jpg", 64, 48, 100 + i));
  }
  // Both are started before either is waited for, so that they can overlap.
  auto one = ChildProcess::spawn(kTool, first);
  auto two = ChildProcess::spawn(kTool, second);
  ASSERT_TRUE(one && two);
  for (auto* child : {&*one, &*two}) {
    auto status = child->wait(kBoundedWait);
    // The status is tested before it is decoded, as the wait may end without one. A child ended by
    // a signal fails here too.
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  auto store = m_library.store();
  EXPECT_EQ(store->assets().size(), 20u);
  EXPECT_EQ(store->assetsInCollection(albumId).size(), 20u);
  // Still one album: both imports used the one made above instead of adding another with the same
  // title.
  EXPECT_EQ(store->topLevelCollections().size(), 1u);
}

// Imports started together into a library without the album make one album between them, and
// every picture lands in it.
TEST_F(LumetraPhotosTest, ImportsStartedTogetherMakeOneAlbum) {
  constexpr int kRounds = 3, kImports = 6;
  // Whether the imports really collide depends on timing, so the race is run three times, stopping
  // at the first round that fails.
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new library for each round, since the race is over who creates the album and can happen
    // once per library.
    TemporaryPhotoLibrary library;
    library.store();  // the library exists; the album does not
    std::vector<ChildProcess> children;
    for (int i = 0; i < kImports; ++i) {
      std::vector<std::string> arguments{"import", "--album", "Sent to Lumetra"};
      for (int j = 0; j < 2; ++j) {
        arguments.push_back(library.folder().file("p" + std::to_string(i) + "-" + std::to_string(j) + ".jpg"));
        // 10 * i + j is different for each picture, from 0 for the first to 51 for the last.
        ASSERT_TRUE(TestPictures::writeJPEG(arguments.back(), 16, 12, 10 * i + j));
      }
      auto child = ChildProcess::spawn(kTool, arguments);
      ASSERT_TRUE(child);
      children.push_back(std::move(*child));
    }
    for (auto& child : children) {
      auto status = child.wait(kBoundedWait);
      ASSERT_TRUE(status && WIFEXITED(*status));
      EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
    auto store = library.store();
    const auto albums = store->topLevelCollections();
    ASSERT_EQ(albums.size(), 1u);
    // Six imports of two pictures each make 12 assets.
    EXPECT_EQ(store->assetsInCollection(albums[0].localIdentifier).size(), 2u * kImports);
  }
}

// Takes one library through a sound state, a stray original, a lost database and recovery. Each
// stage builds on the files left by the one before.
TEST_F(LumetraPhotosTest, ChecksAndRecoversALibraryThatLostItsDatabase) {
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(runTool({"import", "--album", "Trip", picture("p" + std::to_string(i) + ".jpg", 16, 12, i)}).exitStatus, 0);
  const std::string directory = m_library.library()->directory();
  auto sound = runTool({"check"});
  EXPECT_EQ(sound.exitStatus, 0) << sound.output << sound.error;
  EXPECT_NE(sound.output.find("is sound: 3 assets"), std::string::npos) << sound.output;

  // An original that no asset names is a problem that check tells.
  std::filesystem::copy_file(picture("stray.jpg", 8, 8), directory + "/originals/stray.jpg");
  auto stray = runTool({"check"});
  EXPECT_EQ(stray.exitStatus, 1);
  EXPECT_NE(stray.output.find("originals/stray.jpg has no asset"), std::string::npos) << stray.output;

  std::filesystem::remove(directory + "/Photos.sqlite");
  const auto originals = TestFiles::names(directory + "/originals");
  // Three imported originals and the stray one.
  ASSERT_EQ(originals.size(), 4u);
  // Reading commands must report the loss and change nothing. If one of them created an empty
  // database, the library would look valid but empty, and the loss would no longer show.
  for (const char* command : {"albums", "assets", "check"}) {
    SCOPED_TRACE(command);
    auto run = runTool({command});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.error.find("The photo library at " + directory + " is damaged: Photos.sqlite is missing"),
              std::string::npos)
        << run.error;
    EXPECT_EQ(TestFiles::names(directory + "/originals"), originals);
    EXPECT_FALSE(std::filesystem::exists(directory + "/Photos.sqlite"));
  }

  auto recovered = runTool({"recover"});
  EXPECT_EQ(recovered.exitStatus, 0) << recovered.error;
  // Four and not three: recovery works from the original files, so the stray one gains an asset as
  // well.
  EXPECT_NE(recovered.output.find("4 pictures were added back"), std::string::npos) << recovered.output;
  auto listed = runTool({"assets", "Recovered"});
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 4);
  // The stray file now has an asset, so the problem reported earlier is gone.
  EXPECT_EQ(runTool({"check"}).exitStatus, 0);
  EXPECT_EQ(TestFiles::names(directory + "/originals"), originals);
}

// What a damaged database still holds comes back as it was: the listing after recovering is the
// one before, and the albums are there again beside the one of everything recovered.
TEST_F(LumetraPhotosTest, RecoverBringsBackWhatADamagedDatabaseStillHolds) {
  ASSERT_EQ(runTool({"import", "--album", "Beach", picture("At the pier.jpg", 16, 12, 1), picture("Dunes.jpg", 12, 16, 2)})
                .exitStatus,
            0);
  ASSERT_EQ(runTool({"import", "--album", "Hills", picture("Ridge at dawn.jpg", 20, 10, 3)}).exitStatus, 0);
  // Kept whole, so that identifiers, names, sizes and dates must all be the same after recovery.
  const std::string before = runTool({"assets"}).output;
  const std::string directory = m_library.library()->directory();
  // Opening for both reading and writing keeps the existing content, so this overwrites the first
  // 39 bytes and leaves the rest to be recovered. The temporary stream closes at the end of the
  // statement, before the tool runs.
  std::fstream(directory + "/Photos.sqlite", std::ios::in | std::ios::out | std::ios::binary)
      << "this is not what a database starts with";
  EXPECT_EQ(runTool({"assets"}).exitStatus, 1);

  auto recovered = runTool({"recover"});
  EXPECT_EQ(recovered.exitStatus, 0) << recovered.error;
  // The three memberships are two pictures in Beach and one in Hills.
  EXPECT_NE(recovered.output.find("Read from it: 3 assets, 2 albums and folders, 3 album memberships"),
            std::string::npos)
      << recovered.output;
  EXPECT_NE(recovered.output.find("\tRidge at dawn.jpg\n"), std::string::npos) << recovered.output;
  EXPECT_EQ(runTool({"assets"}).output, before);
  // Each asset is one line of output, so counting newlines counts assets. Recovered holds all
  // three beside their own albums.
  for (const auto& [album, count] : std::map<std::string, size_t>{{"Beach", 2}, {"Hills", 1}, {"Recovered", 3}}) {
    auto listed = runTool({"assets", album});
    EXPECT_EQ(static_cast<size_t>(std::count(listed.output.begin(), listed.output.end(), '\n')), count) << album;
  }
  EXPECT_EQ(runTool({"check"}).exitStatus, 0);
}

TEST_F(LumetraPhotosTest, ListsALibraryItCannotWrite) {
  const std::string a = picture("a.jpg", 16, 12);
  auto imported = runTool({"import", "--album", "Trip", a});
  ASSERT_EQ(imported.exitStatus, 0) << imported.error;
  // The import prints the new asset's identifier up to the first tab.
  const std::string identifier = imported.output.substr(0, imported.output.find('\t'));
  const std::string directory = m_library.library()->directory();
  // Has to come after the import, which needs to write, and stays in force until the test ends.
  phototest::ReadOnlyTree readOnly(directory);
  // Commands that read must work as usual; those that would change the library must fail with
  // status 1 and say why.
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    const char* shown;
  } cases[] = {
      {{"albums"}, 0, "\talbum\t1\tTrip\n"},
      {{"assets", "Trip"}, 0, "\ta.jpg\t16x12\tpublic.jpeg\t"},
      {{"show", identifier}, 0, "Albums: Trip\n"},
      {{"check"}, 0, "is sound: 1 asset."},
      {{"import", a}, 1, "cannot be written: "},
      {{"access", "LumetraAction", "grant"}, 1, "cannot be written: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    auto run = phototest::runHeldByPermissions(kTool, c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.error;
    // The two streams are joined because listings and error messages arrive on different ones.
    EXPECT_NE((run.output + run.error).find(c.shown), std::string::npos) << run.output << run.error;
  }
}

// Kills an import of 50 photos at random moments. Each time the library must open, hold every
// committed asset with its original intact and in its album, keep nothing else, and pass its own
// check. The import asks for every change at once, so most kills land in a group of changes being
// committed together.
TEST(LumetraPhotosCrashTest, ImportKilledAtAnyMomentLeavesAWholeLibrary) {
  TemporaryPhotoLibrary library;
  const std::string directory = library.library()->directory();
  std::map<std::string, std::string> sources;  // file name → bytes
  std::vector<std::string> arguments{"import", "--album", "Sent to Lumetra"};
  for (int i = 0; i < 50; ++i) {
    std::ostringstream name;
    // The sum is taken before the output, so the names run from IMG_1000.JPG to IMG_1049.JPG.
    name << "IMG_" << 1000 + i << ".JPG";
    const std::string path = library.folder().file(name.str());
    ASSERT_TRUE(TestPictures::writeJPEG(path, 640, 480, i));
    // The bytes are kept by file name, so that a stored original can be compared with its source.
    sources[name.str()] = TestFiles::read(path);
    arguments.push_back(path);
  }

  testing::WholeLibraryCheck check(directory, sources);
  testing::RandomKills kills(kTool, arguments);

  // One whole run, to learn how long an import lasts.
  const auto whole = kills.runWhole();
  // The whole run must succeed before any kill means something: it supplies the time span for the
  // kills and shows that the check passes on a complete import of 50.
  ASSERT_EQ(whole.exitStatus, 0) << whole.error;
  EXPECT_EQ(check.faults(), std::vector<std::string>());
  ASSERT_EQ(check.assetsCompared(), 50u);

  // Puts the seed into each failure message below, so that the moments of the kills can be traced.
  SCOPED_TRACE("seed " + std::to_string(kills.seed()));
  ASSERT_TRUE(kills.killAtRandomMoments(10, kills.wholeRunTime(), [&] {
    EXPECT_EQ(check.faults(), std::vector<std::string>());
    const auto checked = runTool({"check"});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output << checked.error;
    // Returning false once something has failed asks for no further kills, which keeps the broken
    // library from being imported into again.
    return !::testing::Test::HasFailure();
  }));
  // If each import had finished before its kill, the test would have shown nothing about
  // interruption.
  EXPECT_GT(kills.killed(), 0);
  // The count runs on from the 50 of the whole run, so going above 50 proves that assets were also
  // compared after a kill.
  EXPECT_GT(check.assetsCompared(), 50u);
}

}  // namespace
}  // namespace platform
