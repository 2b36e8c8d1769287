#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "common/ProductConstants.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RandomKills.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "platform/testing/WholeLibraryCheck.h"
#include "platform/testing/XvfbDisplay.h"
#include "tests/platform/imageio/ImageTestSupport.h"
#include "tests/platform/photos/PhotoTestSupport.h"

namespace platform {
namespace {

using testing::ChildProcess;
using testing::TestFiles;
using testing::TestPictures;

const std::string kProgram = std::string(LUMETRA_BINARY_DIR) + "/action/LumetraAction";
const std::string kTool = std::string(LUMETRA_BINARY_DIR) + "/tools/lumetra-photos/lumetra-photos";
const std::string kClient(lumetra::kLumetraActionBundleIdentifier);
const std::string kWindowTitle = "Send to Lumetra";  // its desktop entry's name
constexpr auto kBoundedWait = std::chrono::seconds(120);

// Every place the program reads or writes is in a temporary folder, the editor is a recording
// opener, and nothing is a terminal.
class LumetraActionTest : public ::testing::Test {
 protected:
  LumetraActionTest() {
    for (const char* place : {"cache", "config", "tmp", "pictures"})
      std::filesystem::create_directories(library.folder().file(place));
    environment.set("XDG_CACHE_HOME", library.folder().file("cache"))
        .set("XDG_CONFIG_HOME", library.folder().file("config"))
        .set("TMPDIR", library.folder().file("tmp"));
  }

  // Sets the program's access with the library closed again afterwards, as `lumetra-photos` does.
  void setAccess(PHAuthorizationStatus status) {
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(directory, &error);
    ASSERT_TRUE(store) << error->localizedDescription();
    ASSERT_EQ(store->setAuthorizationStatus(kClient, status), nullptr);
  }
  // Writes a camera-like picture; remembers its bytes by name.
  std::string picture(const std::string& name, int width, int height, uint32_t seed, int orientation = 1) {
    const std::string path = library.folder().file("pictures/" + name);
    EXPECT_TRUE(TestPictures::writeJPEG(path, width, height, seed, orientation));
    sources[name] = TestFiles::read(path);
    return path;
  }
  std::shared_ptr<PhotoLibraryStore> openStore() {
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(directory, &error);
    EXPECT_TRUE(store) << error->localizedDescription();
    return store;
  }

  testing::TemporaryPhotoLibrary library;
  const std::string directory = library.library()->directory();
  testing::ScopedEnvironment environment;
  testing::RecordingURLOpener opener;
  std::map<std::string, std::string> sources;  // file name → bytes
};

TEST_F(LumetraActionTest, ImportsIntoTheAlbumKeepsTheOriginalsAndOpensTheEditor) {
  setAccess(PHAuthorizationStatusAuthorized);
  const std::vector<std::string> several = {picture("IMG_0001.JPG", 640, 480, 1),
                                            picture("Holiday #2 & more.jpg", 480, 640, 2, 6),
                                            picture("IMG_0003.JPG", 320, 240, 3)};
  auto first = ChildProcess::run(kProgram, several);
  EXPECT_EQ(first.exitStatus, 0) << first.error;

  std::string albumID;
  {
    auto store = openStore();
    ASSERT_TRUE(store);
    const auto collections = store->topLevelCollections();
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].title, "Sent to Lumetra");
    albumID = collections[0].localIdentifier;
    const auto assets = store->assetsInCollection(albumID);
    ASSERT_EQ(assets.size(), 3u);
    std::set<std::string> names;
    for (const auto& asset : assets) {
      names.insert(asset.originalFilename);
      EXPECT_EQ(TestFiles::read(store->originalPath(asset)), sources.at(asset.originalFilename)) << asset.originalFilename;
    }
    EXPECT_EQ(names.size(), 3u);
  }
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{"lumetra://view?assetCollectionID=" + albumID});
  for (const std::string& path : several)
    EXPECT_TRUE(std::filesystem::exists(path)) << "the user's own file stays: " << path;

  // A second run finds the album it made; one picture opens in the editor by itself.
  auto second = ChildProcess::run(kProgram, {picture("IMG_0004.JPG", 320, 240, 4)});
  EXPECT_EQ(second.exitStatus, 0) << second.error;
  auto store = openStore();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->topLevelCollections().size(), 1u);
  const auto assets = store->assetsInCollection(albumID);
  ASSERT_EQ(assets.size(), 4u);
  EXPECT_EQ(assets.back().originalFilename, "IMG_0004.JPG");
  EXPECT_EQ(TestFiles::read(store->originalPath(assets.back())), sources.at("IMG_0004.JPG"));
  EXPECT_EQ(opener.openedURLs().back(), "lumetra://edit?assetID=" + assets.back().localIdentifier);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(library.folder().file("tmp")))
    EXPECT_FALSE(entry.is_regular_file()) << "a staged copy was left behind: " << entry.path();
}

// A backup that copies the database file without its write-ahead log still holds every import
// of a run that has ended, whichever program made it.
TEST_F(LumetraActionTest, TheDatabaseFileAloneHoldsEveryImportOnceTheRunHasEnded) {
  setAccess(PHAuthorizationStatusAuthorized);
  const std::vector<std::string> pictures = {
      picture("a.jpg", 64, 48, 1), picture("b.jpg", 64, 48, 2), picture("c.jpg", 64, 48, 3)};
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {"LumetraAction", kProgram, pictures},
      {"lumetra-photos import", kTool, {"import", pictures[0], pictures[1], pictures[2]}},
  };
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = ChildProcess::run(c.program, c.arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.error;
    expected += 3;
    const std::string backup = library.folder().file(std::string("backup/") + c.what);
    std::filesystem::create_directories(backup);
    std::filesystem::copy_file(directory + "/Photos.sqlite", backup + "/Photos.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2((backup + "/Photos.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM asset", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), expected);
    sqlite3_finalize(count);
    sqlite3_close(db);
  }
}

TEST_F(LumetraActionTest, WithoutAccessItExitsThreeAndSaysHowToGrantIt) {
  const std::string photo = picture("IMG_0001.JPG", 320, 240, 1);
  const struct {
    std::optional<PHAuthorizationStatus> access;  // nothing: never asked, and no terminal to ask at
    const char* alert;                            // what the refusal alert says, if one is due
  } cases[] = {
      {std::nullopt, nullptr},
      {PHAuthorizationStatusDenied, "Lumetra needs access to the Photo Library"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert ? c.alert : "not determined");
    if (c.access)
      setAccess(*c.access);
    auto run = ChildProcess::run(kProgram, {photo});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_NE(run.error.find("lumetra-photos access LumetraAction grant"), std::string::npos)
        << run.error;
    if (c.alert) {
      EXPECT_NE((run.output + run.error).find(c.alert), std::string::npos) << "the alert is shown before the exit";
    }
    auto store = openStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->assets().empty());
    EXPECT_TRUE(store->topLevelCollections().empty());
    EXPECT_EQ(store->authorizationStatus(kClient), c.access.value_or(PHAuthorizationStatusNotDetermined));
  }
  EXPECT_TRUE(opener.openedURLs().empty());
  // The advice works as it is given.
  EXPECT_EQ(ChildProcess::run(kTool, {"access", "LumetraAction", "grant"}).exitStatus, 0);
  auto granted = ChildProcess::run(kProgram, {photo});
  EXPECT_EQ(granted.exitStatus, 0) << granted.error;
}

// In a window the refusal is a dialog the person reads and answers: the run waits for the answer
// before it ends, instead of flashing the dialog and leaving a line nobody sees.
TEST_F(LumetraActionTest, InAWindowTheRefusalWaitsForItsAnswer) {
  const auto* display = testing::XvfbDisplay::shared();
  ASSERT_TRUE(display) << "no virtual display";
  setAccess(PHAuthorizationStatusDenied);
  auto child = ChildProcess::spawn(kProgram, {"--window", picture("IMG_0001.JPG", 320, 240, 1)});
  ASSERT_TRUE(child);
  // The panel, then the dialog over it.
  ASSERT_TRUE(testing::eventually([&] { return display->windowFrames(kWindowTitle).size() == 2; },
                                  kBoundedWait))
      << "no dialog appeared";
  // Unanswered, it outlasts the run's half-second wind-down by far.
  EXPECT_FALSE(child->wait(std::chrono::seconds(2))) << "the run ended under its dialog";
  ASSERT_TRUE(display->focusWindow(kWindowTitle));
  ASSERT_TRUE(display->pressKey("Return"));
  const auto status = child->wait(kBoundedWait);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
}

// A library that cannot be used is told as what it is, never as missing access, and left as it is.
TEST_F(LumetraActionTest, ADamagedOrReadOnlyLibraryIsToldForWhatItIsAndLeftAlone) {
  struct Case {
    std::string what;
    std::function<void(const std::string& database)> damage;  // nothing: the folder is made read-only
    const char* told;
    const char* language;
  };
  std::vector<Case> cases;
  for (const auto& damage : phototest::databaseDamages())
    cases.push_back({damage.what, damage.damage, "is damaged: ", nullptr});
  cases.push_back({"truncated, in French", phototest::databaseDamages().back().damage, "est endommagée : ", "fr"});
  cases.push_back({"read-only folder", nullptr, "cannot be written: ", nullptr});
  const std::string photo = picture("IMG_0001.JPG", 320, 240, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryPhotoLibrary caseLibrary;
    const std::string caseDirectory = caseLibrary.library()->directory();
    const std::string database = caseDirectory + "/Photos.sqlite";
    {
      NSErrorPtr error;
      auto store = PhotoLibraryStore::open(caseDirectory, &error);
      ASSERT_TRUE(store);
      ASSERT_EQ(store->setAuthorizationStatus(kClient, PHAuthorizationStatusAuthorized), nullptr);
    }
    // One run of eight pictures: enough rows that damage reaches past the database's first pages.
    std::vector<std::string> photos;
    for (int i = 0; i < 8; ++i)
      photos.push_back(picture("IMG_1" + std::to_string(i) + ".JPG", 64, 48, 10 + i));
    auto imported = ChildProcess::run(kProgram, photos);
    ASSERT_EQ(imported.exitStatus, 0) << imported.error;
    {
      // The last connection to close folds the log into the database.
      NSErrorPtr error;
      ASSERT_TRUE(PhotoLibraryStore::open(caseDirectory, &error));
    }
    ASSERT_GT(std::filesystem::file_size(database), 2u * 4096);
    std::optional<phototest::ReadOnlyTree> readOnly;
    if (c.damage)
      c.damage(database);
    else
      readOnly.emplace(caseDirectory);
    const auto originals = TestFiles::names(caseDirectory + "/originals");
    ASSERT_EQ(originals.size(), 8u);
    const std::string bytes = std::filesystem::exists(database) ? TestFiles::read(database) : "(none)";
    const size_t openedBefore = opener.openedURLs().size();

    testing::ScopedEnvironment language;
    if (c.language)
      language.set("LANG", "C.UTF-8").set("LANGUAGE", c.language);
    auto run = phototest::runHeldByPermissions(kProgram, {photo});
    EXPECT_EQ(run.exitStatus, 1) << run.error;
    const std::string place = c.language ? "La photothèque " + caseDirectory + " "
                                         : "The photo library at " + caseDirectory + " ";
    EXPECT_NE(run.error.find(place + c.told), std::string::npos) << run.error;
    EXPECT_EQ(run.error.find("lumetra-photos access"), std::string::npos) << "not a matter of access: " << run.error;
    EXPECT_EQ(TestFiles::names(caseDirectory + "/originals"), originals);
    EXPECT_EQ(std::filesystem::exists(database) ? TestFiles::read(database) : "(none)", bytes);
    EXPECT_EQ(opener.openedURLs().size(), openedBefore);
  }
}

// Runs started together into a library without the album make one album and fill it.
TEST_F(LumetraActionTest, RunsStartedTogetherMakeOneAlbum) {
  setAccess(PHAuthorizationStatusAuthorized);
  constexpr int kRuns = 4, kPicturesEach = 3;
  std::vector<ChildProcess> runs;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> photos;
    for (int j = 0; j < kPicturesEach; ++j)
      photos.push_back(picture("run" + std::to_string(i) + "-" + std::to_string(j) + ".jpg", 64, 48, 10 * i + j));
    auto child = ChildProcess::spawn(kProgram, photos);
    ASSERT_TRUE(child);
    runs.push_back(std::move(*child));
  }
  for (auto& run : runs) {
    auto status = run.wait(kBoundedWait);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  auto store = openStore();
  ASSERT_TRUE(store);
  const auto albums = store->topLevelCollections();
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(store->assetsInCollection(albums[0].localIdentifier).size(), static_cast<size_t>(kRuns * kPicturesEach));
  for (const std::string& url : opener.openedURLs())
    EXPECT_EQ(url, "lumetra://view?assetCollectionID=" + albums[0].localIdentifier);
}

// Kills an import of 50 photos at random moments. Each time the library must open, hold every
// committed asset with its original intact and in the album, and keep no file that no asset names.
TEST_F(LumetraActionTest, KilledAtAnyMomentOfAnImportLeavesAWholeLibrary) {
  setAccess(PHAuthorizationStatusAuthorized);
  std::vector<std::string> photos;
  for (int i = 0; i < 50; ++i)
    photos.push_back(picture("IMG_" + std::to_string(1000 + i) + ".JPG", 480, 360, i));

  testing::WholeLibraryCheck check(directory, sources);
  testing::RandomKills kills(kProgram, photos);

  // One whole run, to learn how long the import lasts before the program waits to open the editor.
  const auto whole = kills.runWhole();
  ASSERT_EQ(whole.exitStatus, 0) << whole.error;
  EXPECT_EQ(check.faults(), std::vector<std::string>());
  ASSERT_EQ(check.assetsCompared(), 50u);
  const auto importing = std::max(kills.wholeRunTime() - std::chrono::milliseconds(3500), std::chrono::milliseconds(200));

  SCOPED_TRACE("seed " + std::to_string(kills.seed()));
  ASSERT_TRUE(kills.killAtRandomMoments(6, importing, [&] {
    EXPECT_EQ(check.faults(), std::vector<std::string>());
    return !HasFailure();
  }));
  EXPECT_GT(kills.killed(), 0);
}

// Pictures whose names do not say so, by path or piped in, are imported whole: the library gets
// what the same bytes under a picture's name give it (type, upright size, size, date), under the
// type's extension, not a picture rendered again without its orientation and date.
TEST_F(LumetraActionTest, PicturesWhoseNamesDoNotSaySoAreImportedWhole) {
  setAccess(PHAuthorizationStatusAuthorized);
  const std::string phone = library.folder().file("pictures/phone.jpg");
  ASSERT_TRUE(TestPictures::writeJPEG(phone, 64, 48, 7, 6, "2024:05:17 09:31:12"));
  const std::string scan = library.folder().file("pictures/scan.png");
  ASSERT_TRUE(TestPictures::writePNG(scan, 40, 30));
  const std::string raw = imagetest::fixture("raw-orientation6.dng");
  const std::string unnamedPhone = library.folder().file("pictures/IMG_1234");
  const std::string unnamedScan = library.folder().file("pictures/scan");
  std::filesystem::copy_file(phone, unnamedPhone);
  std::filesystem::copy_file(scan, unnamedScan);

  const struct {
    std::vector<std::string> arguments;
    std::string input;
    std::vector<std::pair<std::string, std::string>> expected;  // imported name, and its bytes' named file
  } runs[] = {
      {{phone, scan, raw}, "", {{"phone.jpg", phone}, {"scan.png", scan}, {"raw-orientation6.dng", raw}}},
      {{unnamedPhone, unnamedScan}, "", {{"IMG_1234.jpg", phone}, {"scan.png", scan}}},
      {{"-"}, TestFiles::read(phone), {{"shared-1.jpg", phone}}},
      {{"-"}, TestFiles::read(raw), {{"shared-1.dng", raw}}},
  };
  std::map<std::string, PhotoLibraryStore::AssetRecord> byNamedFile;  // from the first run
  size_t seen = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.arguments.front());
    const auto outcome = ChildProcess::run(kProgram, run.arguments, run.input);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.error;
    auto store = openStore();
    ASSERT_TRUE(store);
    const auto assets = store->assets();
    ASSERT_EQ(assets.size(), seen + run.expected.size());
    for (size_t i = 0; i < run.expected.size(); ++i) {
      const auto& [name, namedFile] = run.expected[i];
      const auto asset = std::find_if(assets.begin() + static_cast<std::ptrdiff_t>(seen), assets.end(),
                                      [&](const auto& a) { return a.originalFilename == name; });
      ASSERT_NE(asset, assets.end()) << name;
      EXPECT_EQ(TestFiles::read(store->originalPath(*asset)), TestFiles::read(namedFile)) << name;
      if (&run == &runs[0]) {
        byNamedFile[namedFile] = *asset;
        continue;
      }
      const auto& reference = byNamedFile.at(namedFile);
      EXPECT_EQ(asset->uniformTypeIdentifier, reference.uniformTypeIdentifier) << name;
      EXPECT_EQ(asset->pixelWidth, reference.pixelWidth) << name;
      EXPECT_EQ(asset->pixelHeight, reference.pixelHeight) << name;
      EXPECT_EQ(asset->fileSize, reference.fileSize) << name;
    }
    seen = assets.size();
  }
  // The phone's picture stands upright and keeps the moment it was taken, however it came.
  EXPECT_EQ(byNamedFile.at(phone).pixelWidth, 48);
  for (const auto& asset : openStore()->assets()) {
    if (TestFiles::read(openStore()->originalPath(asset)) != TestFiles::read(phone))
      continue;
    ASSERT_TRUE(asset.creationDate) << asset.originalFilename;
    EXPECT_EQ(asset.creationDate->timeIntervalSinceReferenceDate(),
              byNamedFile.at(phone).creationDate->timeIntervalSinceReferenceDate())
        << asset.originalFilename;
  }
}

// What a file is comes from its signature: a genuine 240-megapixel JPEG and a PNG too large for
// its data to render, under a name that does not say it is a picture, are imported as they are,
// the PNG under its type's extension, with no word of "not a picture"; so is a HEIC whose stream
// codes far more than its boxes state, recorded at the size it really has.
TEST_F(LumetraActionTest, PicturesTooLargeToDecodeAreImportedAsTheyAre) {
  setAccess(PHAuthorizationStatusAuthorized);
  const std::string huge = library.folder().file("pictures/huge.jpg");
  const std::string bomb = library.folder().file("pictures/bomb.bin");
  std::ofstream(huge, std::ios::binary) << imagetest::flatJPEG(20000, 12000);
  std::ofstream(bomb, std::ios::binary)
      << imagetest::withJunkChunk(TestFiles::read(imagetest::fixture("bomb-8200x8200.png")), 1'000'000);

  const std::string lie = imagetest::fixture("lie.heic");
  const std::string honest = imagetest::fixture("quadrants-exif6.heic");

  auto run = ChildProcess::run(kProgram, {huge, bomb, lie, honest});
  EXPECT_EQ(run.exitStatus, 0) << run.error;
  EXPECT_EQ(run.error.find("not a picture"), std::string::npos) << run.error;

  auto store = openStore();
  ASSERT_TRUE(store);
  const auto collections = store->topLevelCollections();
  ASSERT_EQ(collections.size(), 1u);
  std::map<std::string, PhotoLibraryStore::AssetRecord> assets;
  for (auto& asset : store->assetsInCollection(collections[0].localIdentifier))
    assets[asset.originalFilename] = asset;
  ASSERT_EQ(assets.size(), 4u);
  EXPECT_EQ(TestFiles::read(store->originalPath(assets["huge.jpg"])), TestFiles::read(huge));
  EXPECT_EQ(assets["huge.jpg"].uniformTypeIdentifier, "public.jpeg");
  EXPECT_EQ(assets["huge.jpg"].pixelWidth, 20000);
  EXPECT_EQ(assets["huge.jpg"].pixelHeight, 12000);
  EXPECT_EQ(TestFiles::read(store->originalPath(assets["bomb.bin.png"])), TestFiles::read(bomb));
  EXPECT_EQ(assets["bomb.bin.png"].uniformTypeIdentifier, "public.png");
  EXPECT_EQ(assets["bomb.bin.png"].pixelWidth, 8200);
  // A HEIC is the size its stream codes, not the 64 x 64 its ispe box may state.
  EXPECT_EQ(TestFiles::read(store->originalPath(assets["lie.heic"])), TestFiles::read(lie));
  EXPECT_EQ(assets["lie.heic"].pixelWidth, 8256);
  EXPECT_EQ(assets["lie.heic"].pixelHeight, 8256);
  EXPECT_EQ(assets["quadrants-exif6.heic"].pixelWidth, 320);
  EXPECT_EQ(assets["quadrants-exif6.heic"].pixelHeight, 240);
}

}  // namespace
}  // namespace platform
