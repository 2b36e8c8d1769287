#include "platform/photos/PhotoLibraryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "tests/platform/photos/PhotoTestSupport.h"

namespace platform {
namespace {

using testing::TestFiles;
using testing::TestPictures;
using namespace std::chrono_literals;

// EXIF dates as the library reads them: local time.
const NSDateFormatter& exifDates() {
  // Built once on first use and never deleted, so the returned reference stays good until the
  // process ends.
  static const NSDateFormatter* formatter = [] {
    auto* made = new NSDateFormatter();
    made->setDateFormat("yyyy:MM:dd HH:mm:ss");
    return made;
  }();
  return *formatter;
}

// Each test gets its own fixture object, and with it a library of its own. The helpers report
// failures with EXPECT and carry on, because ASSERT can only be used in functions that return
// void.
class PhotoLibraryStoreTest : public ::testing::Test {
 protected:
  PhotoLibraryStoreTest() : m_directory(m_library.library()->directory()) {}

  // A failed open is recorded with its description and null is returned, so a test that must not
  // go on without a store has to assert the result itself. The caller's pointer is what keeps the
  // library in use.
  std::shared_ptr<PhotoLibraryStore> open() {
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(m_directory, &error);
    EXPECT_TRUE(store) << (error ? error->localizedDescription() : "");
    return store;
  }
  // Imports a picture; answers the new asset's identifier.
  std::string importPicture(PhotoLibraryStore& store, const std::string& name, const std::string& dateTime = "") {
    const std::string picture = m_library.folder().file(name);
    EXPECT_TRUE(TestPictures::writeJPEG(picture, 8, 8, 0, 1, dateTime));
    return importFile(store, picture);
  }
  // Imports the picture at `picture`; answers the new asset's identifier.
  std::string importFile(PhotoLibraryStore& store, const std::string& picture) {
    // Filled in while the change is being collected, before anything is committed. The
    // placeholder's identifier is the one the asset answers to afterwards, which lets callers look
    // it up with store.asset().
    std::string identifier;
    PhotoLibraryChange change;
    change.collect([&] {
      identifier = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture))
                       ->placeholderForCreatedAsset()
                       ->localIdentifier();
    });
    EXPECT_EQ(store.commit(change), nullptr);
    return identifier;
  }

  // Must stay declared before m_directory: members are initialised in declaration order, and the
  // constructor reads the directory from this one.
  testing::TemporaryPhotoLibrary m_library;
  const std::string m_directory;
};

// Works in three steps: import two pictures and close, plant leftovers while another store is
// open, then open alone and see which files went. The order matters, since a leftover planted
// before the other store opened could be cleared by that opening.
TEST_F(PhotoLibraryStoreTest, OnlyMarkedLeftoversGoAndOnlyWhenTheLibraryOpensWithNoOtherUser) {
  std::string kept, committedMarked;
  {
    auto store = open();
    // The first 36 characters of an identifier are its UUID, and the original is stored under that
    // name. For example 1A2B3C4D-0000-4000-8000-000000000001/L0/001 belongs to the file
    // 1A2B3C4D-0000-4000-8000-000000000001.jpg.
    kept = importPicture(*store, "kept.jpg").substr(0, 36) + ".jpg";
    committedMarked = importPicture(*store, "marked.jpg").substr(0, 36) + ".jpg";
  }
  // What changes killed half-way leave: a temporary copy, a marked original no row names, and the
  // marker of one whose row was committed. An original that no row names but that the store never
  // marked is the user's picture whatever the database says: it stays.
  const std::string unfinished = "0F0F0F0F-0000-0000-0000-000000000000.jpg";
  const std::string unmarked = "0E0E0E0E-0000-0000-0000-000000000000.jpg";
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before the next store opens. The two .pending markers are empty: their names alone say
  // which original they mark.
  auto leaveLeftovers = [&] {
    std::ofstream(m_directory + "/.tmp/0F0F0F0F-0000-0000-0000-000000000000.part") << "half a copy";
    std::ofstream(m_directory + "/originals/" + unfinished) << "never committed";
    std::ofstream(m_directory + "/.tmp/" + unfinished + ".pending");
    std::ofstream(m_directory + "/.tmp/" + committedMarked + ".pending");
    std::ofstream(m_directory + "/originals/" + unmarked) << "a picture the database lost";
  };
  {
    // While another program has the library open, a leftover may be its change in flight.
    auto other = open();
    leaveLeftovers();
    auto second = open();
    // Nothing has been cleared yet. The four originals are the two imported ones, the unfinished
    // one and the unmarked one; .tmp holds the partial copy and two markers.
    EXPECT_EQ(TestFiles::names(m_directory + "/originals").size(), 4u);
    EXPECT_EQ(TestFiles::names(m_directory + "/.tmp").size(), 3u);
  }
  // Both stores of the block above are gone by now, so this opening has the library to itself and
  // does the clearing.
  auto alone = open();
  // Of the two marked originals, the one without a row is deleted while the one with a row loses
  // just its marker.
  EXPECT_EQ(TestFiles::names(m_directory + "/originals"), (std::set<std::string>{kept, committedMarked, unmarked}));
  EXPECT_TRUE(TestFiles::names(m_directory + "/.tmp").empty());
  EXPECT_EQ(alone->assets().size(), 2u);
  auto found = alone->originalsWithoutAsset();
  ASSERT_TRUE(found);
  // The unmarked file is reported as stranded rather than removed, which is what lets a recovery
  // adopt it later. The unfinished list is empty because the marked file without a row has already
  // been deleted.
  EXPECT_EQ(found->stranded, std::vector<std::string>{unmarked});
  EXPECT_TRUE(found->unfinished.empty());
}

// A database that is gone or unreadable beside the originals is reported and left as it is; the
// pictures stay, and nothing new is written over the database.
TEST_F(PhotoLibraryStoreTest, ADamagedOrMissingDatabaseIsReportedAndLeftAsItIs) {
  for (const auto& c : phototest::databaseDamages()) {
    SCOPED_TRACE(c.what);
    // A fresh library for each kind of damage, so that one case's recovery cannot affect the next.
    testing::TemporaryPhotoLibrary library;
    const std::string directory = library.library()->directory();
    const std::string database = directory + "/Photos.sqlite";
    {
      NSErrorPtr error;
      auto store = PhotoLibraryStore::open(directory, &error);
      ASSERT_TRUE(store);
      // Twelve pictures, each in a commit of its own, give the database enough content to grow
      // past the two pages that the truncating case leaves behind.
      for (int i = 0; i < 12; ++i) {
        const std::string picture = library.folder().file("p" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(TestPictures::writeJPEG(picture, 8, 8, i));
        PhotoLibraryChange change;
        change.collect([&] {
          auto album = PHAssetCollectionChangeRequest::findOrCreationRequestForAssetCollectionWithTitle("Album");
          album->addAssets({PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
                                NSURL::fileURLWithPath(picture))
                                ->placeholderForCreatedAsset()});
        });
        ASSERT_EQ(store->commit(change), nullptr);
      }
    }
    // The limit is 8192 bytes, the size the truncating case cuts the file to; a smaller database
    // would lose nothing by it. In write-ahead mode the rows reach the main file when the log is
    // folded in, so the store above has to be closed first.
    ASSERT_TRUE(std::filesystem::file_size(database) > 2 * 4096) << "the last close folds the log in";
    c.damage(database);
    const std::set<std::string> originals = TestFiles::names(directory + "/originals");
    // SQLite may add its empty side files while it reads; nothing else may appear or change.
    auto withoutSideFiles = [](std::set<std::string> names) {
      names.erase("Photos.sqlite-wal");
      names.erase("Photos.sqlite-shm");
      return names;
    };
    // Taken after the damage, so that any later difference comes from the attempts to open.
    const std::set<std::string> files = withoutSideFiles(TestFiles::names(directory));
    // A missing database is recorded as "(none)", which keeps it apart from an emptied one, whose
    // bytes are an empty string. If opening created a new file in the deleted case, the comparison
    // below would fail.
    const std::string bytes = std::filesystem::exists(database) ? TestFiles::read(database) : "(none)";

    // The second round shows that the first refusal left nothing behind that would let the library
    // open, or fail differently, the next time.
    for (int attempt = 0; attempt < 2; ++attempt) {
      NSErrorPtr error;
      EXPECT_FALSE(PhotoLibraryStore::open(directory, &error));
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), PHPhotosErrorLibraryDamaged);
      EXPECT_EQ(error->userInfoValue(NSFilePathErrorKey), directory);
      EXPECT_NE(error->localizedDescription().find("The photo library at " + directory + " is damaged: "),
                std::string::npos)
          << error->localizedDescription();
      EXPECT_NE(error->userInfoValue(NSLocalizedFailureReasonErrorKey).find(c.reason), std::string::npos)
          << error->localizedDescription();
      // Cleared so that the checks below cannot pass on the error left by the previous call.
      error = nullptr;
      EXPECT_FALSE(PhotoLibraryStore::openForReading(directory, &error));
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), PHPhotosErrorLibraryDamaged);
    }
    EXPECT_EQ(TestFiles::names(directory + "/originals"), originals);
    EXPECT_EQ(originals.size(), 12u);
    EXPECT_EQ(withoutSideFiles(TestFiles::names(directory)), files);
    EXPECT_EQ(std::filesystem::exists(database) ? TestFiles::read(database) : "(none)", bytes);

    // Recovering keeps the damaged database aside and brings every picture back, under its old
    // identifier.
    std::optional<std::string> setAside;
    NSErrorPtr error;
    {
      // The store lives in its own block because the library is opened again afterwards and has to
      // be read back from disk, not from this store.
      auto recovering = PhotoLibraryStore::openForRecovery(directory, &setAside, &error);
      ASSERT_TRUE(recovering) << error->localizedDescription();
      auto found = recovering->originalsWithoutAsset();
      ASSERT_TRUE(found);
      std::vector<PhotoLibraryStore::AssetRecord> adopted;
      // The recovered database knows none of the pictures, so all twelve originals count as
      // stranded and are adopted into one album.
      ASSERT_EQ(recovering->adoptOriginals(found->stranded, "Recovered", &adopted), nullptr);
      EXPECT_EQ(adopted.size(), 12u);
    }
    if (!bytes.empty() && bytes != "(none)") {  // an empty database has nothing to keep
      // Reached by the garbage header and truncated cases, where the copy set aside must match the
      // damaged file byte for byte.
      ASSERT_TRUE(setAside);
      EXPECT_EQ(TestFiles::read(*setAside), bytes);
    }
    auto store = PhotoLibraryStore::open(directory, &error);
    ASSERT_TRUE(store);
    EXPECT_EQ(TestFiles::names(directory + "/originals"), originals);
    const auto albums = store->topLevelCollections();
    // The album that held the pictures before was recorded in the damaged database and does not
    // return; the one named for the recovery is the single album left.
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].title, "Recovered");
    const auto assets = store->assetsInCollection(albums[0].localIdentifier);
    ASSERT_EQ(assets.size(), 12u);
    // An identifier can be rebuilt without the old database because the file name carries its
    // UUID: the name up to its extension, followed by /L0/001.
    for (const auto& asset : assets)
      EXPECT_EQ(asset.localIdentifier, asset.fileName.substr(0, 36) + "/L0/001");
    EXPECT_TRUE(store->originalsWithoutAsset()->stranded.empty());
  }
}

// A picture's asset is dated when the picture was taken, not when it was digitized: the fixture
// was digitized a second after it was taken.
TEST_F(PhotoLibraryStoreTest, AnAssetIsDatedWhenItsPictureWasTaken) {
  // The fixture is copied into the temporary folder and imported from there. LUMETRA_SOURCE_DIR
  // has to be a string literal, since it is joined to the path by placing the two side by side.
  const std::string picture = m_library.folder().file("taken.jpg");
  std::filesystem::copy_file(LUMETRA_SOURCE_DIR "/tests/fixtures/imageio/exif-thumbnail-orientation6.jpg", picture);
  auto store = open();
  ASSERT_TRUE(store);
  const auto asset = store->asset(importFile(*store, picture));
  ASSERT_TRUE(asset);
  // The digitized time would give 10:22:34, so the seconds tell which of the two dates was used.
  EXPECT_EQ(asset->creationDate, exifDates().dateFromString("2019:05:01 10:22:33"));
}

// The first store must stay in a named variable until the end of the test. Were its result
// dropped, the library would be free again and the refusal would not be tested.
TEST_F(PhotoLibraryStoreTest, RecoveringNeedsTheLibraryToItself) {
  auto user = open();
  std::optional<std::string> setAside;
  NSErrorPtr error;
  EXPECT_FALSE(PhotoLibraryStore::openForRecovery(m_directory, &setAside, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), PHPhotosErrorLibraryInUse);
}

// Runs started together each look for the album, find none and ask for it: one album results,
// and every asset lands in it.
TEST_F(PhotoLibraryStoreTest, AlbumsFoundOrMadeTogetherAreOne) {
  auto first = open();
  auto second = open();
  const std::string picture = m_library.folder().file("p.jpg");
  ASSERT_TRUE(TestPictures::writeJPEG(picture, 8, 8));
  std::vector<std::string> albumIds, assetIds;
  // The same picture is committed three times, alternating between the two stores. Imports are not
  // merged by content, so three assets are expected, while the three album requests share one
  // title and must end in one album.
  for (auto* store : {first.get(), second.get(), first.get()}) {
    PhotoLibraryChange change;
    change.collect([&] {
      auto album = PHAssetCollectionChangeRequest::findOrCreationRequestForAssetCollectionWithTitle("Sent to Lumetra");
      auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture));
      album->addAssets({asset->placeholderForCreatedAsset()});
      albumIds.push_back(album->placeholderForCreatedAssetCollection()->localIdentifier());
      assetIds.push_back(asset->placeholderForCreatedAsset()->localIdentifier());
    });
    ASSERT_EQ(store->commit(change), nullptr);
  }
  const auto albums = second->topLevelCollections();
  ASSERT_EQ(albums.size(), 1u);
  // The album keeps the identifier promised by the first change; the later placeholders lead to
  // it.
  EXPECT_EQ(albums[0].localIdentifier, albumIds[0]);
  for (const std::string& id : albumIds) {
    // Each placeholder stands for the one album: fetched by it, and filled through it later.
    const auto found = second->collectionsWithIdentifiers({id});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].localIdentifier, albumIds[0]);
    EXPECT_EQ(first->assetsInCollection(id).size(), 3u);
  }
  // The album object is built by hand from the third identifier handed out, as a program that
  // saved its own placeholder would do. Adding through it must raise the album from three assets
  // to four without making another album.
  PhotoLibraryChange later;
  later.collect([&] {
    auto album = std::make_shared<PHAssetCollection>(albumIds[2], "Sent to Lumetra", PHAssetCollectionTypeAlbum,
                                                     PHAssetCollectionSubtypeAlbumRegular);
    PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->addAssets(
        {PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture))
             ->placeholderForCreatedAsset()});
  });
  ASSERT_EQ(second->commit(later), nullptr);
  EXPECT_EQ(first->assetsInCollection(albumIds[0]).size(), 4u);
  EXPECT_EQ(first->topLevelCollections().size(), 1u);
}

// A library of the first version, as its program left it, opens with everything in place and
// learns when its pictures were taken.
TEST_F(PhotoLibraryStoreTest, AFirstVersionLibraryIsUpgradedInPlace) {
  testing::TemporaryPhotoLibrary library;
  const std::string directory = library.library()->directory();
  std::filesystem::create_directories(directory + "/originals");
  const std::string uuid = "1A2B3C4D-0000-4000-8000-000000000001";
  // The old asset table has no column for a date, so the date written into this picture is the one
  // place the upgrade can learn it from.
  ASSERT_TRUE(TestPictures::writeJPEG(directory + "/originals/" + uuid + ".jpg", 8, 6, 0, 1, "2020:08:27 23:16:12"));
  // Kept for two uses: its length goes into the file_size column, and its content shows later that
  // the upgrade did not alter the original.
  const std::string originalBytes = TestFiles::read(directory + "/originals/" + uuid + ".jpg");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((directory + "/Photos.sqlite").c_str(), &db), SQLITE_OK);
    // The literal is broken off at its sql delimiter to splice in the UUID and the file's size, so
    // that the row agrees with the file on disk. The version is set last, after the tables and
    // rows it describes.
    const std::string sql = R"sql(
      PRAGMA journal_mode=WAL;
      CREATE TABLE asset (id INTEGER PRIMARY KEY AUTOINCREMENT, local_identifier TEXT NOT NULL UNIQUE,
        original_filename TEXT NOT NULL, file_name TEXT NOT NULL UNIQUE, uniform_type_identifier TEXT NOT NULL,
        pixel_width INTEGER NOT NULL, pixel_height INTEGER NOT NULL, file_size INTEGER NOT NULL);
      CREATE TABLE collection (id INTEGER PRIMARY KEY AUTOINCREMENT, local_identifier TEXT NOT NULL UNIQUE,
        kind INTEGER NOT NULL, type INTEGER NOT NULL, subtype INTEGER NOT NULL, title TEXT,
        parent_id INTEGER REFERENCES collection(id));
      CREATE INDEX collection_by_parent ON collection(parent_id);
      CREATE TABLE collection_asset (collection_id INTEGER NOT NULL REFERENCES collection(id),
        asset_id INTEGER NOT NULL REFERENCES asset(id), UNIQUE (collection_id, asset_id));
      CREATE INDEX collection_asset_by_asset ON collection_asset(asset_id);
      CREATE TABLE client_authorization (client TEXT PRIMARY KEY, status INTEGER NOT NULL);
      INSERT INTO asset VALUES (1, ')sql" + uuid + R"sql(/L0/001', 'IMG_2020.JPG', ')sql" + uuid +
                            R"sql(.jpg', 'public.jpeg', 8, 6, )sql" + std::to_string(originalBytes.size()) + R"sql();
      INSERT INTO collection VALUES (1, 'AAAA/L0/040', 1, 1, 2, 'Sent to Lumetra', NULL);
      INSERT INTO collection_asset VALUES (1, 1);
      INSERT INTO client_authorization VALUES ('com.lumetra.LumetraAction', 3);
      PRAGMA user_version = 1;
    )sql";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before any store opens the directory, so that the raw connection does not count as
    // another user of the database.
    sqlite3_close(db);
  }
  NSErrorPtr error;
  // Has to come before the full open, which upgrades the database and would leave nothing for this
  // check to refuse.
  EXPECT_FALSE(PhotoLibraryStore::openForReading(directory, &error)) << "reading alone must not upgrade it";
  auto store = PhotoLibraryStore::open(directory, &error);
  ASSERT_TRUE(store) << error->localizedDescription();
  const auto asset = store->asset(uuid + "/L0/001");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->originalFilename, "IMG_2020.JPG");
  EXPECT_EQ(asset->pixelWidth, 8);
  EXPECT_EQ(asset->creationDate, exifDates().dateFromString("2020:08:27 23:16:12"));
  EXPECT_EQ(store->assetsInCollection("AAAA/L0/040").size(), 1u);
  // The status was inserted as the plain number 3 and must still be read as authorized after the
  // upgrade.
  EXPECT_EQ(store->authorizationStatus("com.lumetra.LumetraAction"), PHAuthorizationStatusAuthorized);
  EXPECT_EQ(TestFiles::read(store->originalPath(*asset)), originalBytes);
  EXPECT_EQ(store->integrityProblems(), std::vector<std::string>{});
  // And it takes new pictures as any library does.
  const std::string added = importPicture(*store, "new.jpg", "2024:05:17 09:30:00");
  EXPECT_EQ(store->asset(added)->creationDate, exifDates().dateFromString("2024:05:17 09:30:00"));
}

// Changes that each add a picture to the album "Trip" (the first makes it), for one library.
class PictureChanges {
 public:
  PictureChanges(const testing::TemporaryPhotoLibrary& library, int count) : m_changes(count) {
    for (int i = 0; i < count; ++i) {
      const std::string picture = library.folder().file("p" + std::to_string(i) + ".jpg");
      EXPECT_TRUE(TestPictures::writeJPEG(picture, 16, 12, i));
      m_changes[i].collect([&] {
        PHAssetCollectionChangeRequest::findOrCreationRequestForAssetCollectionWithTitle("Trip")
            ->addAssets({PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
                             NSURL::fileURLWithPath(picture))
                             ->placeholderForCreatedAsset()});
      });
      m_group.push_back(&m_changes[i]);
    }
  }
  const std::vector<const PhotoLibraryChange*>& group() const { return m_group; }

 private:
  std::deque<PhotoLibraryChange> m_changes;
  std::vector<const PhotoLibraryChange*> m_group;
};

// What every commit must leave, whatever failed: each asset in the album with its original, no
// original that no asset names, nothing in the temporary folder.
void expectWholeLibrary(PhotoLibraryStore& store, size_t assets) {
  std::set<std::string> named;
  for (const auto& asset : store.assets())
    named.insert(asset.fileName);
  EXPECT_EQ(named.size(), assets);
  EXPECT_EQ(TestFiles::names(store.originalsDirectory()), named);
  EXPECT_EQ(TestFiles::names(store.directory() + "/.tmp"), std::set<std::string>());
  const auto albums = store.topLevelCollections();
  EXPECT_EQ(albums.size(), assets > 0 ? 1u : 0u);
  if (!albums.empty()) {
    EXPECT_EQ(store.assetsInCollection(albums.front().localIdentifier).size(), assets);
  }
  EXPECT_EQ(store.integrityProblems(), std::vector<std::string>());
}

// A failure of a group as a whole (another program keeps the database, a folder's flush fails,
// the transaction cannot be saved) costs no change that would have been committed alone. Each
// fault strikes once: one by one, it costs the change it strikes; in a group, the group is undone
// and each change tried again alone, so it costs none.
TEST_F(PhotoLibraryStoreTest, AGroupFailsNoMoreChangesThanSingleCommitsWould) {
  constexpr auto kBusyTimeout = 400ms;
  constexpr int kChanges = 6;
  // Arms the fault on a store; answers what to call once the commits are done, which checks that
  // the fault struck.
  using Strike = std::function<std::function<void()>(PhotoLibraryStore&)>;
  auto flushFailsOnce = [](std::string folderName) -> Strike {
    return [folderName](PhotoLibraryStore& store) -> std::function<void()> {
      auto struck = std::make_shared<std::atomic<int>>(0);
      store.setFaultHooks({.folderFlush = [folderName, struck](const std::string& folder) {
        return folder.ends_with("/" + folderName) && (*struck)++ == 0 ? EIO : 0;
      }});
      return [struck] { EXPECT_GT(*struck, 0); };
    };
  };
  const struct {
    const char* what;
    Strike strike;
  } cases[] = {
      {"another program holds the write lock just past one busy timeout",
       [&](PhotoLibraryStore& store) -> std::function<void()> {
         sqlite3* other = nullptr;
         EXPECT_EQ(sqlite3_open((store.directory() + "/Photos.sqlite").c_str(), &other), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
         auto holder = std::make_shared<std::thread>([other, kBusyTimeout] {
           std::this_thread::sleep_for(kBusyTimeout * 3 / 2);
           sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
           sqlite3_close(other);
         });
         return [holder] { holder->join(); };
       }},
      {"the temporary folder's flush fails", flushFailsOnce(".tmp")},
      {"the originals folder's flush fails", flushFailsOnce("originals")},
      {"COMMIT fails",
       [](PhotoLibraryStore& store) -> std::function<void()> {
         auto struck = std::make_shared<std::atomic<int>>(0);
         store.setFaultHooks({.commit = [struck] { return (*struck)++ == 0; }});
         return [struck] { EXPECT_GT(*struck, 0); };
       }},
  };
  // Commits kChanges changes under the fault, as one group or one by one; answers how many failed.
  auto failures = [&](const Strike& strike, bool together) {
    testing::TemporaryPhotoLibrary library;
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(library.library()->directory(), &error);
    EXPECT_TRUE(store);
    if (!store)
      return -1;
    store->setBusyTimeout(kBusyTimeout);
    PictureChanges changes(library, kChanges);
    const std::function<void()> struck = strike(*store);
    std::vector<NSErrorPtr> results;
    if (together) {
      results = store->commit(changes.group());
    } else {
      for (const PhotoLibraryChange* change : changes.group())
        results.push_back(store->commit(*change));
    }
    struck();
    const int failed = static_cast<int>(
        std::count_if(results.begin(), results.end(), [](const auto& e) { return e; }));
    // (A single change whose COMMIT failed keeps its markers, for the next cleanup to decide.)
    if (together)
      expectWholeLibrary(*store, kChanges - failed);
    return failed;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int alone = failures(c.strike, false);
    const int together = failures(c.strike, true);
    EXPECT_EQ(alone, 1);
    EXPECT_EQ(together, 0);
  }
}

// Stopped while a group is under way, the store undoes it, leaving nothing it was placing, and
// takes no more changes; a stop is not held up by another program's lock.
TEST_F(PhotoLibraryStoreTest, AStoppedStoreUndoesTheGroupUnderWayAndTakesNoMore) {
  enum class Moment { TemporaryFlush, OriginalsFlush, WaitingForLock };
  const struct {
    const char* what;
    Moment moment;
  } cases[] = {
      {"before its originals are in place", Moment::TemporaryFlush},
      {"once they are in place", Moment::OriginalsFlush},
      {"while it waits for another program's write lock", Moment::WaitingForLock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryPhotoLibrary library;
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(library.library()->directory(), &error);
    ASSERT_TRUE(store);
    PictureChanges changes(library, 4);
    int stops = 0, waits = 0;
    auto stop = [&] {
      if (stops++ == 0) {
        EXPECT_FALSE(store->stopChanges(0ms)) << "the group is under way";
      }
    };
    store->setFaultHooks(
        {.folderFlush =
             [&](const std::string& folder) {
               if ((c.moment == Moment::TemporaryFlush && folder.ends_with("/.tmp")) ||
                   (c.moment == Moment::OriginalsFlush && folder.ends_with("/originals")))
                 stop();
               return 0;
             },
         .waitingForLock =
             [&] {
               ++waits;
               if (c.moment == Moment::WaitingForLock)
                 stop();
             }});
    sqlite3* other = nullptr;
    if (c.moment == Moment::WaitingForLock) {
      // A stop that is not heeded at once goes on waiting, nap after nap.
      store->setBusyTimeout(5s);
      ASSERT_EQ(sqlite3_open((store->directory() + "/Photos.sqlite").c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    for (const NSErrorPtr& result : store->commit(changes.group())) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->code(), PHPhotosErrorUserCancelled);
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(waits, c.moment == Moment::WaitingForLock ? 1 : 0);
    sqlite3_close(other);
    EXPECT_TRUE(store->stopChanges(0ms));
    const NSErrorPtr later = store->commit(*changes.group().front());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->code(), PHPhotosErrorUserCancelled);
    expectWholeLibrary(*store, 0);
  }
}

// The end of a program folds the log into the database file without waiting for another
// program that writes or reads the library, however long commits would wait for it.
TEST_F(PhotoLibraryStoreTest, ACheckpointNeverWaitsForAnotherProgramAndLeavesTheDatabaseFileWhole) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setBusyTimeout(30s);
  const std::string database = m_directory + "/Photos.sqlite";
  const struct {
    const char* what;
    const char* statements;
  } others[] = {
      {"a writer", "BEGIN IMMEDIATE"},
      {"a reader", "BEGIN; SELECT count(*) FROM asset"},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    importPicture(*store, std::string(other.what) + ".jpg");  // something in the log to fold in
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, other.statements, nullptr, nullptr, nullptr), SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(store->checkpoint());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    sqlite3_close(db);
  }
  importPicture(*store, "last.jpg");
  EXPECT_TRUE(store->checkpoint());
  EXPECT_EQ(std::filesystem::file_size(database + "-wal"), 0u);
  // The database file alone, as a backup that leaves out the log copies it.
  const std::string copy = m_library.folder().file("backup.sqlite");
  std::filesystem::copy_file(database, copy);
  sqlite3* backup = nullptr;
  ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &backup, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(backup, "SELECT count(*) FROM asset", -1, &count, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 3);
  sqlite3_finalize(count);
  sqlite3_close(backup);
}

// Covers two refusals: a database whose version is higher than this store knows, and a path where
// no library folder can be made.
TEST_F(PhotoLibraryStoreTest, LibraryItCannotUseIsRefusedWithAReason) {
  // The returned store is a temporary and is released at the end of this statement, so the version
  // below is changed while no store from this test is open.
  ASSERT_TRUE(open());  // a library of this version
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_directory + "/Photos.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  NSErrorPtr error;
  EXPECT_FALSE(PhotoLibraryStore::open(m_directory, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->localizedDescription().find("newer version"), std::string::npos) << error->localizedDescription();

  // A regular file stands where the parent folder should be, so a directory below it cannot be
  // created and the system's own error is passed on.
  const std::string notAFolder = m_library.folder().file("file");
  std::ofstream(notAFolder) << "x";
  error = nullptr;
  EXPECT_FALSE(PhotoLibraryStore::open(notAFolder + "/PhotoLibrary", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), platform::NSPOSIXErrorDomain);
}

}  // namespace
}  // namespace platform
