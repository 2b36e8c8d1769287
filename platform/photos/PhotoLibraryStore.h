#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/photos/PHAuthorizationStatus.h"
#include "platform/photos/PhotoLibraryChange.h"

struct sqlite3;

namespace platform {

// The photo library on disk: an SQLite database (write-ahead log, one transaction per change) and
// a folder of originals, each named by its asset's identifier. Several programs may use one
// library at once; each change waits its turn for the database.
//
// A process killed at any moment leaves a library that opens, holds every committed asset with its
// original and no asset without one: an original is written under a temporary name and flushed,
// renamed into place and the folder flushed, and only then is its row committed. What a killed
// change leaves behind (temporary files, originals no row names) is removed when the library is
// next opened by a program that has it to itself.
//
// Every member is safe from any thread; calls share one database connection, one at a time.
class PhotoLibraryStore {
 public:
  using CollectionKind = PhotoLibraryChange::CollectionKind;

  struct AssetRecord {
    std::string localIdentifier;
    std::string originalFilename;  // the name of the file it was made from
    std::string fileName;          // its original's name in the library's folder of originals
    std::string uniformTypeIdentifier;
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    int64_t fileSize = 0;
  };
  struct CollectionRecord {
    std::string localIdentifier;
    CollectionKind kind = CollectionKind::AssetCollection;
    int type = 0;
    int subtype = 0;
    std::optional<std::string> title;
  };

  // Opens the library at `directory`, creating it when there is none. Nothing, with `error` set,
  // when the folder or the database cannot be used or was made by a newer version.
  static std::shared_ptr<PhotoLibraryStore> open(const std::string& directory, NSErrorPtr* error);
  ~PhotoLibraryStore();
  PhotoLibraryStore(const PhotoLibraryStore&) = delete;
  PhotoLibraryStore& operator=(const PhotoLibraryStore&) = delete;

  const std::string& directory() const { return m_directory; }
  std::string originalsDirectory() const;
  std::string originalPath(const AssetRecord& asset) const;

  // Copies the originals and commits every request of `change` as one transaction; on failure
  // nothing of it stays. Answers the error, or nothing on success.
  NSErrorPtr commit(const PhotoLibraryChange& change);

  // Reads answer empty results when the database fails; the failure goes to the console log.
  // Collections come in creation order, assets in the order they were added.
  std::vector<CollectionRecord> topLevelCollections();
  std::vector<CollectionRecord> collectionsInList(const std::string& listIdentifier);
  std::vector<CollectionRecord> collectionsWithIdentifiers(const std::vector<std::string>& identifiers);
  std::vector<CollectionRecord> collectionsContainingAsset(const std::string& assetIdentifier);
  std::vector<AssetRecord> assets();
  std::vector<AssetRecord> assetsInCollection(const std::string& collectionIdentifier);
  std::optional<AssetRecord> asset(const std::string& assetIdentifier);

  PHAuthorizationStatus authorizationStatus(const std::string& client);
  // Not determined forgets the client's answer.
  NSErrorPtr setAuthorizationStatus(const std::string& client, PHAuthorizationStatus status);

 private:
  struct CloseDatabase {
    void operator()(sqlite3* db) const;
  };
  PhotoLibraryStore(std::string directory, std::unique_ptr<sqlite3, CloseDatabase> db, int lockFd);

  NSErrorPtr migrate();
  void removeLeftovers();
  NSErrorPtr placeOriginal(const PhotoLibraryChange::AssetCreation& creation, AssetRecord* record);
  NSErrorPtr writeRows(const PhotoLibraryChange& change, const std::vector<AssetRecord>& assets);
  NSErrorPtr addMembers(const PhotoLibraryChange::Addition& addition);

  const std::string m_directory;
  std::mutex m_mutex;  // one statement sequence at a time on the connection
  std::unique_ptr<sqlite3, CloseDatabase> m_db;
  const int m_lockFd;  // held shared while open; exclusive only to remove leftovers
};

}  // namespace platform
