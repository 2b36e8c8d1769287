#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSError.h"
#include "platform/photos/PhotoLibraryChange.h"

namespace platform {

// The rows of assets, albums and folders, and of who is in which album, that a damaged photo
// library database still holds. SQLite refuses to read a database that fails its checks, so its
// file is read here page by page, as the database file format lays it out, with its write-ahead
// log laid over it when there is a sound one beside it. Rows are taken from the trees the
// database's schema leads to, and from pages no tree leads to any more when they can be told
// for rows of one of the library's tables by their shape.
//
// Any file may be handed in: what cannot be read is passed over and counted, and reading is
// bounded in memory and time by the size of the file. Nothing is ever written to it.
class PhotoLibrarySalvage {
 public:
  struct Asset {
    int64_t rowID = 0;  // what the database's memberships name it by
    std::string localIdentifier;
    std::string originalFilename;
    std::string fileName;
    std::optional<NSDate> creationDate;
  };
  struct Collection {
    int64_t rowID = 0;
    std::string localIdentifier;
    PhotoLibraryChange::CollectionKind kind = PhotoLibraryChange::CollectionKind::AssetCollection;
    int type = 0;
    int subtype = 0;
    std::optional<std::string> title;
    std::optional<int64_t> parentRowID;
  };
  struct Membership {
    int64_t rowID = 0;  // in the order the assets were added
    int64_t collectionRowID = 0;
    int64_t assetRowID = 0;
  };
  // How much of the database could be read.
  struct Figures {
    int64_t pages = 0;            // that the database spans, as far as its files tell
    int64_t pagesMissing = 0;     // of those, beyond the end of what is left
    int64_t pagesUnreadable = 0;  // that a tree leads to but that are not a page of one
    int64_t orphanPages = 0;      // that no tree leads to, whose rows were read all the same
    int64_t cellsSkipped = 0;     // rows that could not be read, or were not of a known shape
    bool schemaRead = false;      // whether the schema said which tree is which table
    bool logApplied = false;      // whether a write-ahead log was laid over the file
  };

  // Reads what the database at `databasePath` (and `databasePath`-wal, when there is one) still
  // holds. Nothing, with `error` set, only when the file cannot be opened or is not a regular file.
  [[nodiscard]] static std::optional<PhotoLibrarySalvage> read(const std::string& databasePath,
                                                               NSErrorPtr* error);

  // Each in the order of its rows; one row per identifier.
  const std::vector<Asset>& assets() const { return m_assets; }
  const std::vector<Collection>& collections() const { return m_collections; }
  const std::vector<Membership>& memberships() const { return m_memberships; }
  const Figures& figures() const { return m_figures; }

  // The asset whose original was named `fileName`, if its row was read.
  const Asset* assetWithFileName(const std::string& fileName) const;

  // Adds to `change` the albums and folders read, in their old order and with their old
  // identifiers, except those `isTaken` says the library already has; then what moves each into
  // the folder it was in, and what adds to each album those of its assets that `assetIdentifiers`
  // names (row → the identifier the asset has now), in the order they were added. A folder read
  // inside itself, however deep, stays at the top.
  void addCollections(PhotoLibraryChange& change,
                      const std::map<int64_t, std::string>& assetIdentifiers,
                      const std::function<bool(const std::string& identifier)>& isTaken) const;

 private:
  class Reader;
  PhotoLibrarySalvage() = default;

  std::vector<Asset> m_assets;
  std::vector<Collection> m_collections;
  std::vector<Membership> m_memberships;
  Figures m_figures;
};

}  // namespace platform
