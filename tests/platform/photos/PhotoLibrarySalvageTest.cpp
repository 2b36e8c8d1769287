/*
 * Damages photo library databases in known ways and checks how much is read back from the bytes
 * that are left. A helper fills a library and records what its store held; the first test spoils
 * the closed database, opens a recovery store, adopts the original files with the salvaged rows
 * and compares the reopened library with that record. Expectations are worked out from the damaged
 * bytes themselves, so a name or title is demanded exactly where its text survives. The other
 * tests read rows from a write-ahead log and feed in files that are no library at all.
 */
#include "platform/photos/PhotoLibrarySalvage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHCollectionListChangeRequest.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"

namespace platform {
namespace {

using testing::TestFiles;
using testing::TestPictures;

// The page size the offsets below assume. SQLite numbers pages from 1, so page n starts at (n - 1)
// * 4096; page 3, for example, at byte 8192.
constexpr size_t kPageSize = 4096;
// A multiple of 5, since makeLibrary adds pictures five at a time.
constexpr int kAssets = 40;

// Adding 100 keeps the number at three digits, from 100 to 139, so no name is contained in another
// and a search for one in the raw bytes cannot hit its neighbour. The length makes the rows large,
// so 40 of them need more than one page.
std::string nameOf(int i) {
  return "Holiday " + std::to_string(100 + i) + " — a long day by the sea, seen from the pier.jpg";
}

// Opened for reading and writing together, because opening for output alone would empty the file.
// Bytes within the file are replaced in place and its size stays the same.
void overwrite(const std::string& path, size_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file << bytes;
}

// The root page of each table, as SQLite reads them from the sound database.
std::map<std::string, int64_t> rootPages(const std::string& database) {
  sqlite3* db = nullptr;
  std::map<std::string, int64_t> roots;
  // Read-only, so that looking up the pages leaves the file to be damaged as it was.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, rootpage FROM sqlite_master WHERE type = 'table'", -1,
                       &query, nullptr);
    // The name is copied into the map's key at once; SQLite's pointer to it does not outlast the
    // next step.
    while (sqlite3_step(query) == SQLITE_ROW)
      roots[reinterpret_cast<const char*>(sqlite3_column_text(query, 0))] =
          sqlite3_column_int64(query, 1);
    sqlite3_finalize(query);
  }
  // Closed after a failed open as well, since sqlite3_open_v2 usually hands back a handle even
  // then.
  sqlite3_close(db);
  return roots;
}

// A library of named, dated pictures in two albums, one of them in a folder, and one picture in
// none; what the database held is kept to compare with what comes back.
class PhotoLibrarySalvageTest : public ::testing::Test {
 protected:
  // Keyed by the name in originals/, the one thing about a picture that damage to the database
  // cannot change.
  struct Truth {
    std::map<std::string, PhotoLibraryStore::AssetRecord> assets;  // by file name in originals/
    std::map<std::string, std::set<std::string>> albums;           // file name → album titles
  };

  // Returns its result through truth, because googletest's fatal assertions need a void function.
  // Such a failure ends this function alone, so callers have to check HasFatalFailure()
  // themselves.
  void makeLibrary(const std::string& directory,
                   testing::TemporaryPhotoLibrary& library,
                   Truth* truth) {
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(directory, &error);
    ASSERT_TRUE(store);
    std::string folder, beach, mountains;
    PhotoLibraryChange albums;
    // Requests made inside collect() are gathered into this change; nothing reaches the store
    // until commit().
    albums.collect([&] {
      auto trips =
          PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle("Trips");
      auto beachRequest =
          PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Beach");
      // Puts Beach inside Trips, which leaves Trips and Mountains at the top level.
      trips->addChildCollections({beachRequest->placeholderForCreatedAssetCollection()});
      beach = beachRequest->placeholderForCreatedAssetCollection()->localIdentifier();
      mountains =
          PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Mountains")
              ->placeholderForCreatedAssetCollection()
              ->localIdentifier();
    });
    ASSERT_EQ(store->commit(albums), nullptr);
    // Changes of a few pictures each, so that the rows of the tables lie in pages of their own.
    for (int first = 0; first < kAssets; first += 5) {
      PhotoLibraryChange change;
      std::vector<std::string> sources;
      for (int i = first; i < first + 5; ++i) {
        sources.push_back(library.folder().file(nameOf(i)));
        // Half are dated by their EXIF date, half by their file's time.
        ASSERT_TRUE(TestPictures::writeJPEG(
            sources.back(), 8, 8, i, 1,
            i % 2 ? "2021:07:" + std::to_string(10 + i % 20) + " 09:30:00" : ""));
        if (i % 2 == 0) {
          // Set after the picture is written, because writing would replace the time. Picture i
          // lies i hours after the base, plus a quarter of a second, so the even pictures have
          // different dates.
          const struct timespec times[2] = {{1500000000 + i * 3600, 250000000},
                                            {1500000000 + i * 3600, 250000000}};
          ASSERT_EQ(::utimensat(AT_FDCWD, sources.back().c_str(), times, 0), 0);
        }
      }
      change.collect([&] {
        for (int i = first; i < first + 5; ++i) {
          auto placeholder = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
                                 NSURL::fileURLWithPath(sources[static_cast<size_t>(i - first)]))
                                 ->placeholderForCreatedAsset();
          // Beach takes pictures 0 to 24 and Mountains 20 to 38. Pictures 20 to 24 are thus in
          // both, 39 is in neither, and there are 25 + 19 = 44 memberships.
          if (i < 25)
            addTo(beach, placeholder);
          if (i >= 20 && i != kAssets - 1)
            addTo(mountains, placeholder);
        }
      });
      ASSERT_EQ(store->commit(change), nullptr);
    }
    // The record is read back from the store and not built from the inputs, since file names and
    // identifiers are settled by the commit. A picture in no album gets no entry in albums.
    for (const auto& asset : store->assets()) {
      truth->assets[asset.fileName] = asset;
      for (const auto& album : store->collectionsContainingAsset(asset.localIdentifier))
        truth->albums[asset.fileName].insert(*album.title);
    }
    ASSERT_EQ(truth->assets.size(), static_cast<size_t>(kAssets));
  }

  // Adds by identifier, since the album was made in an earlier change. It writes to the change
  // being collected at the moment, so it has to be called from inside collect().
  static void addTo(const std::string& album, const std::shared_ptr<PHObjectPlaceholder>& asset) {
    PhotoLibraryChange::current().addAddition(
        {album, PhotoLibraryChange::CollectionKind::AssetCollection, {asset->localIdentifier()}});
  }
};

// Damage that leaves part of the database; what comes back is judged by which bytes are left:
// an asset's name lives only in its row, an album's title only in its own.
TEST_F(PhotoLibrarySalvageTest, NamesDatesAndAlbumsComeBackWhereTheirBytesSurvive) {
  // One way to spoil a database. apply gets the path, the root pages and the sound bytes, so it
  // can aim at a table or a text without opening the damaged file.
  struct Damage {
    const char* what;
    std::function<void(const std::string& database,
                       const std::map<std::string, int64_t>& roots,
                       const std::string& sound)>
        apply;
  };
  // Counts pages from 0, ready to be multiplied into an offset: text at byte 9000 gives page 2,
  // which starts at 8192. The text must be present, or the result would lie far beyond the file.
  auto pageHolding = [](const std::string& bytes, const std::string& text) {
    return bytes.find(text) / kPageSize;
  };
  const std::vector<Damage> damages = {
      {"cut after its schema and first tables",
       [](const std::string& db, const auto&, const auto&) {
         std::filesystem::resize_file(db, 3 * kPageSize);
       }},
      {"cut in half",
       [](const std::string& db, const auto&, const std::string& sound) {
         // Dividing before multiplying cuts at a page boundary: 25 pages would leave 12, which is
         // 49152 bytes.
         std::filesystem::resize_file(db, sound.size() / kPageSize / 2 * kPageSize);
       }},
      {"cut inside its last page",
       [](const std::string& db, const auto&, const std::string& sound) {
         // Takes away 2048 bytes, so the file no longer ends on a page boundary and its last page
         // is incomplete.
         std::filesystem::resize_file(db, sound.size() - kPageSize / 2);
       }},
      {"asset tree's root overwritten",
       [](const std::string& db, const auto& roots, const auto&) {
         // Wipes the page that leads to the others in the asset tree; the leaves holding the rows
         // stay, but can no longer be reached from the root.
         overwrite(db, static_cast<size_t>(roots.at("asset") - 1) * kPageSize,
                   std::string(kPageSize, '\x5a'));
       }},
      {"one page of assets overwritten",
       [&](const std::string& db, const auto&, const std::string& sound) {
         // Picture 20, "Holiday 120", picks the page. Names that share the page are lost with it,
         // while other pages of assets remain.
         overwrite(db, pageHolding(sound, nameOf(kAssets / 2)) * kPageSize,
                   std::string(kPageSize, '\0'));
       }},
      {"header overwritten",
       [](const std::string& db, const auto&, const auto&) {
         // These 39 bytes replace the format's signature and the page size at offset 16. The
         // schema's tree, which begins at byte 100, is untouched.
         overwrite(db, 0, "this is not what a database starts with");
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // A new library for each kind of damage, so one case cannot profit from what an earlier one
    // recovered.
    testing::TemporaryPhotoLibrary library;
    const std::string directory = library.library()->directory();
    const std::string database = directory + "/Photos.sqlite";
    Truth truth;
    makeLibrary(directory, library, &truth);
    if (HasFatalFailure())
      return;
    // Read after makeLibrary has let go of its store. A store still held open would keep rows in
    // the log, as the next test does on purpose.
    const std::string sound = TestFiles::read(database);
    const auto roots = rootPages(database);
    // Ensures that the cuts to three pages and to half really take something away.
    ASSERT_GT(sound.size(), 8 * kPageSize);
    // 0x05 marks an interior page of a table's tree: the root holds no rows itself, so overwriting
    // it leaves the rows in place on other pages.
    ASSERT_EQ(sound[static_cast<size_t>(roots.at("asset") - 1) * kPageSize], '\x05')
        << "assets span pages";
    // 0x0d marks a leaf, so the memberships all lie on this one page and either survive together
    // or not at all.
    ASSERT_EQ(sound[static_cast<size_t>(roots.at("collection_asset") - 1) * kPageSize], '\x0d');
    damage.apply(database, roots, sound);
    const std::string damaged = TestFiles::read(database);
    const size_t membershipsAt = static_cast<size_t>(roots.at("collection_asset") - 1) * kPageSize;
    // The size is tested first, since comparing from a position past the end of the shortened
    // string would throw.
    const bool membershipsSurvive =
        damaged.size() >= membershipsAt + kPageSize &&
        damaged.compare(membershipsAt, kPageSize, sound, membershipsAt, kPageSize) == 0;

    std::optional<std::string> setAside;
    NSErrorPtr error;
    {
      // Puts the damaged database aside, returns its path in setAside and opens a store in its
      // place, in which no original has an asset yet.
      auto recovering = PhotoLibraryStore::openForRecovery(directory, &setAside, &error);
      ASSERT_TRUE(recovering) << error->localizedDescription();
      ASSERT_TRUE(setAside);
      auto salvaged = PhotoLibrarySalvage::read(*setAside, &error);
      ASSERT_TRUE(salvaged);
      EXPECT_EQ(TestFiles::read(*setAside), damaged) << "the damaged file is only read";
      std::vector<PhotoLibraryStore::AssetRecord> adopted;
      // Each original is adopted again, whatever the rows yielded; the salvaged data adds names
      // and albums where it has them. The count of 40 below shows that no picture was left out.
      ASSERT_EQ(recovering->adoptOriginals(recovering->originalsWithoutAsset()->stranded,
                                           "Recovered", &adopted, &*salvaged),
                nullptr);
      EXPECT_EQ(adopted.size(), static_cast<size_t>(kAssets));
    }

    // Opened anew after the recovering store has gone out of scope, so the checks see what was
    // written to disk and not what that store had in memory.
    auto store = PhotoLibraryStore::open(directory, &error);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->integrityProblems().empty());
    std::set<std::string> titles;
    for (const auto& collection : store->topLevelCollections())
      titles.insert(*collection.title);
    const bool tripsBack = damaged.find("Trips") != std::string::npos;
    const bool beachBack = damaged.find("Beach") != std::string::npos;
    // Nesting can be asked for when both titles survive. The folder is then expected first at the
    // top level, with Beach as its single child.
    if (tripsBack && beachBack) {
      ASSERT_EQ(
          store->collectionsInList(store->topLevelCollections().front().localIdentifier).size(),
          1u);
      EXPECT_EQ(
          store->collectionsInList(store->topLevelCollections().front().localIdentifier)[0].title,
          "Beach");
    }
    int named = 0;
    for (const auto& asset : store->assets()) {
      SCOPED_TRACE(asset.fileName);
      ASSERT_TRUE(truth.assets.count(asset.fileName));
      const auto& was = truth.assets.at(asset.fileName);
      // Identifier and date are expected back even where the row is gone, so they must be
      // obtainable without it; the name below depends on the surviving bytes.
      EXPECT_EQ(asset.localIdentifier, was.localIdentifier);
      EXPECT_EQ(asset.creationDate, was.creationDate);
      const bool nameSurvives = damaged.find(was.originalFilename) != std::string::npos;
      named += nameSurvives;
      // A picture whose row is lost is called by its file name in originals/ instead.
      EXPECT_EQ(asset.originalFilename, nameSurvives ? was.originalFilename : asset.fileName);
      // An adopted picture belongs to this album in each case; its former albums are added when
      // the membership page, its own row and the album's title have all survived.
      std::set<std::string> expected{"Recovered"};
      for (const std::string& title : truth.albums[asset.fileName]) {
        // A membership names its asset by the row that lost the asset's file name.
        if (membershipsSurvive && nameSurvives && damaged.find(title) != std::string::npos)
          expected.insert(title);
      }
      std::set<std::string> albums;
      for (const auto& album : store->collectionsContainingAsset(asset.localIdentifier))
        albums.insert(*album.title);
      EXPECT_EQ(albums, expected);
    }
    // Prints how much came back from each damage for a reader of the log; nothing here decides
    // whether the test passes.
    std::printf("[ figures  ] %s: %d of %d names, memberships %s, %zu albums and folders\n",
                damage.what, named, kAssets, membershipsSurvive ? "back" : "lost", titles.size());
  }
}

// Changes not yet folded into the database are read from its log, even when the database itself
// is gone.
TEST_F(PhotoLibrarySalvageTest, RowsStillInTheLogAreRead) {
  testing::TemporaryPhotoLibrary library;
  const std::string directory = library.library()->directory();
  Truth truth;
  NSErrorPtr error;
  auto open = PhotoLibraryStore::open(directory, &error);  // keeps the log from being folded in
  makeLibrary(directory, library, &truth);
  if (HasFatalFailure())
    return;
  const std::string copy = library.folder().file("copy.sqlite");
  // The log alone is copied, under the name SQLite gives the log of copy.sqlite, so the rows can
  // come from nowhere else.
  std::filesystem::copy_file(directory + "/Photos.sqlite-wal", copy + "-wal");
  ASSERT_GT(std::filesystem::file_size(copy + "-wal"), 8 * kPageSize);
  // The first pass creates an empty database beside the log and the second removes it again, so
  // both start from the same copied log.
  for (bool withDatabase : {true, false}) {
    SCOPED_TRACE(withDatabase ? "beside an empty database" : "alone");
    if (withDatabase)
      std::ofstream(copy, std::ios::binary);
    else
      std::filesystem::remove(copy);
    auto salvaged = PhotoLibrarySalvage::read(copy, &error);
    ASSERT_TRUE(salvaged);
    EXPECT_TRUE(salvaged->figures().logApplied);
    // Trips, Beach and Mountains: the folder counts as a collection too.
    EXPECT_EQ(salvaged->collections().size(), 3u);
    // 25 pictures in Beach and 19 in Mountains, as makeLibrary deals them out.
    EXPECT_EQ(salvaged->memberships().size(), 44u);
    ASSERT_EQ(salvaged->assets().size(), static_cast<size_t>(kAssets));
    for (const auto& asset : salvaged->assets()) {
      const auto& was = truth.assets.at(asset.fileName);
      EXPECT_EQ(asset.originalFilename, was.originalFilename);
      EXPECT_EQ(asset.creationDate, was.creationDate);
    }
  }
}

// Any file may be handed in: it ends in what could be read or a clear error, never a crash, a
// hang or memory beyond its size.
TEST(PhotoLibrarySalvageHostileTest, AnyFileEndsInWhatCouldBeReadOrAnError) {
  testing::ScopedTemporaryDirectory folder;
  // The smallest believable start of a database: the signature, whose 16 bytes include its closing
  // zero, then the page size with its high byte first, 4096 as 10 00. Zeros fill it to the 100
  // bytes a header takes.
  auto header = [](uint16_t pageSize) {
    std::string bytes("SQLite format 3\0", 16);
    bytes += static_cast<char>(pageSize >> 8);
    bytes += static_cast<char>(pageSize & 0xff);
    bytes.resize(100, '\0');
    return bytes;
  };
  // High byte first, as the format stores its numbers: 1000 becomes 03 E8.
  auto be16 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(1 << 16, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  // Page 1 an interior page whose children are itself, page 2 and a page far beyond the file;
  // page 2 a leaf of a thousand cells that all start at the same place, a row whose overflow chain
  // goes on from page 3 to page 3.
  std::string loops = header(512);
  // Page 1's tree header follows the file header at byte 100: an interior page with two cells,
  // page 2 as its rightmost child, and cells at bytes 120 and 130.
  loops += std::string("\x05", 1) + be16(0) + be16(2) + be16(0) + std::string(1, '\0') + be32(2) +
           be16(120) + be16(130);
  loops.resize(120, '\0');
  // The first cell names page 1 as its child, so a reader that follows children without
  // remembering where it has been would not come to an end.
  loops += be32(1) + std::string("\x01", 1);
  loops.resize(130, '\0');
  // A child some four billion pages in, while the file has three; the page number has to be
  // checked before it becomes an offset.
  loops += be32(4000000000u) + std::string("\x02", 1);
  loops.resize(512, '\0');
  // Claims 1000 cells, whose pointers alone would take 2000 bytes of a 512-byte page, so the count
  // cannot be taken at its word.
  std::string leaf = std::string("\x0d", 1) + be16(0) + be16(1000) + be16(0) + std::string(1, '\0');
  for (int i = 0; i < 200; ++i)
    leaf += be16(300);
  // Cuts the pointers off at byte 300, where the shared cell begins; behind the 8-byte header
  // there is room for 146 of them.
  leaf.resize(300, '\0');
  // The length is a varint of 7 bits a byte: 3 * 128 + 94 = 478. That is one more than the 477 a
  // leaf of this page size keeps whole, so the row must spill over.
  leaf += std::string("\x83\x5e\x07", 3);  // 478 bytes of row 7, 39 of them here
  leaf.resize(300 + 3 + 39, '\x01');
  leaf += be32(3);
  leaf.resize(512, '\0');
  // Page 3 starts with the number of the next page in the chain, which is 3 again, and 508 bytes
  // of content fill the rest.
  loops += leaf + be32(3) + std::string(508, '\x01');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"noise", noise},
      {"noise behind a sound header", header(4096) + noise},
      {"trees and chains that loop", loops},
  };
  // Bad content is no error here: the read succeeds and finds nothing. The file is compared
  // afterwards, because salvage must not write to what it is given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.file("hostile.sqlite");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    NSErrorPtr error;
    auto salvaged = PhotoLibrarySalvage::read(path, &error);
    ASSERT_TRUE(salvaged);
    EXPECT_TRUE(salvaged->assets().empty());
    EXPECT_TRUE(salvaged->collections().empty());
    EXPECT_EQ(TestFiles::read(path), c.bytes);
  }
  NSErrorPtr error;
  // Something that is not a regular file is an error, unlike a file with senseless content, and
  // the message has to say so.
  EXPECT_FALSE(PhotoLibrarySalvage::read(folder.path(), &error));
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription().find("is not a regular file"), std::string::npos);
  const std::string fifo = folder.file("fifo");
  // Opening a pipe to read normally blocks until a writer comes, and none does here, so a reader
  // that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(PhotoLibrarySalvage::read(fifo, &error));
  EXPECT_FALSE(PhotoLibrarySalvage::read(folder.file("missing"), &error));
  // The message has to name the path that could not be read.
  EXPECT_NE(error->localizedDescription().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace platform
