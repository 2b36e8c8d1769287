#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSError.h"
#include "platform/photos/PHAuthorizationStatus.h"
#include "platform/photos/PhotoLibraryChange.h"
#include "platform/photos/PhotoLibrarySalvage.h"

struct sqlite3;

namespace platform {

// The photo library on disk: an SQLite database (write-ahead log, one transaction per group of
// changes, each change all or nothing within it) and a folder of originals, each named by its
// asset's identifier. Several programs may use one library at once; each group waits its turn for
// the database.
//
// A process killed at any moment leaves a library that opens, holds every committed asset with its
// original and no asset without one: an original is written under a temporary name and flushed, a
// marker saying "in progress" is written beside the temporary files and flushed, the original is
// renamed into place and the folder flushed, and only then is its row committed; the marker goes
// after the commit. A group takes each of these steps for all its originals at once, so that one
// flush of each folder and one commit serve every change of it. What a killed change leaves behind
// (temporary files, marked originals that no row names) is removed when the library is next opened
// by a program that has it to itself. An original without a marker is never removed, whatever the
// database says: a database that lost rows must not cost pictures. A database that is missing
// beside originals, or damaged, is reported and left exactly as it is.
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
    int64_t pixelWidth = 0;  // of the picture as shown, turned upright by its orientation
    int64_t pixelHeight = 0;
    int64_t fileSize = 0;
    // When the picture was taken (its EXIF original date, read as local time), else when its
    // file was last modified; nothing when neither was known.
    std::optional<NSDate> creationDate;
  };
  struct CollectionRecord {
    std::string localIdentifier;
    CollectionKind kind = CollectionKind::AssetCollection;
    int type = 0;
    int subtype = 0;
    std::optional<std::string> title;
  };
  // Files of the folder of originals that no asset names.
  struct OriginalsWithoutAsset {
    std::vector<std::string> stranded;    // nothing will remove them: they need recovering
    std::vector<std::string> unfinished;  // marked by an import that did not finish
  };

  // Opens the library at `directory` for reading and changing, creating it when there is none.
  // Nothing, with `error` set, when it cannot be used: PHPhotosErrorLibraryDamaged when its
  // database is missing or empty beside originals, unreadable or fails its quick check (nothing
  // is written to it), PHPhotosErrorLibraryNotWritable when this program cannot write a part of
  // it, another error when the folder cannot be used or the library was made by a newer version.
  [[nodiscard]] static std::shared_ptr<PhotoLibraryStore> open(const std::string& directory,
                                                               NSErrorPtr* error);
  // Opens an existing library without writing anything to it, for one this program cannot write.
  // Changes fail with PHPhotosErrorLibraryNotWritable. A library that must be upgraded first
  // cannot be read this way.
  [[nodiscard]] static std::shared_ptr<PhotoLibraryStore> openForReading(
      const std::string& directory, NSErrorPtr* error);
  // Opens the library to bring back what it lost; only when no other program has it open
  // (PHPhotosErrorLibraryInUse otherwise), and others wait while it stays open. A damaged database
  // is renamed aside first (its new path goes to `setAside`); a missing one is made afresh even
  // beside originals. Nothing is removed, leftovers included.
  [[nodiscard]] static std::shared_ptr<PhotoLibraryStore> openForRecovery(
      const std::string& directory, std::optional<std::string>* setAside, NSErrorPtr* error);
  ~PhotoLibraryStore();
  PhotoLibraryStore(const PhotoLibraryStore&) = delete;
  PhotoLibraryStore& operator=(const PhotoLibraryStore&) = delete;

  const std::string& directory() const { return m_directory; }
  std::string originalsDirectory() const;
  std::string originalPath(const AssetRecord& asset) const;

  // Commits the changes of `group`, in their order, as one transaction; answers a result for each
  // change, in the same order: nothing when it was committed, else why not. Each change stays all
  // or nothing: one whose original cannot be placed or whose rows fail leaves nothing and fails
  // alone, the others are committed. A failure of the group as a whole (the database stays busy
  // with another program, a folder cannot be flushed, the transaction cannot be saved) leaves
  // nothing of the group, and each of its changes is then committed alone, in order, so that a
  // change fails only when it fails by itself. A later change sees the rows of the earlier ones,
  // as if each had been committed in turn.
  [[nodiscard]] std::vector<NSErrorPtr> commit(const std::vector<const PhotoLibraryChange*>& group);
  // The group of `change` alone: the error, or nothing on success.
  [[nodiscard]] NSErrorPtr commit(const PhotoLibraryChange& change);

  // Takes no more changes: every later commit fails with PHPhotosErrorUserCancelled. A commit
  // under way stops at its next step and leaves nothing, or, once its transaction has begun,
  // finishes. Waits, at most `patience`, for the commits under way to end, so that when it
  // answers true no file this store was placing is left behind. Safe from any thread, and more
  // than once.
  bool stopChanges(std::chrono::milliseconds patience);

  // Copies what the write-ahead log holds into the database file and empties the log, so that
  // the database file alone, as a backup that leaves the log out copies it, holds every committed
  // change. For the end of a program that changed the library. Never waits for another program:
  // while one writes, or reads what the log holds, only what can be copied now is, and the answer
  // is false (the log stays valid and is folded in later). True for a store opened for reading.
  bool checkpoint();

  // How long a commit waits for another program's write lock before it fails as busy.
  void setBusyTimeout(std::chrono::milliseconds timeout) { m_busyTimeout = timeout.count(); }

  // Faults a test makes in a commit's steps, as a failing disk would: `folderFlush` answers the
  // errno with which flushing `folder` fails (0: it is flushed), `commit` whether the
  // transaction's COMMIT fails (the database then rolls it back, as after a failed write);
  // `waitingForLock` is told each time a commit waits for another program's write lock. Any may
  // be empty. Set before the commits it is about; they run on the committing thread.
  struct FaultHooks {
    std::function<int(const std::string& folder)> folderFlush = nullptr;
    std::function<bool()> commit = nullptr;
    std::function<void()> waitingForLock = nullptr;
  };
  void setFaultHooks(FaultHooks hooks);

  // What this store's commits have done since it was opened, for the library's tool and tests.
  struct CommitCounts {
    int64_t groups = 0;         // transactions committed
    int64_t changes = 0;        // changes committed in them
    int64_t folderFlushes = 0;  // of the temporary folder and of the folder of originals
  };
  CommitCounts commitCounts();

  // Reads answer empty results when the database fails; the failure goes to the console log.
  // Collections come in creation order, assets in the order they were added.
  std::vector<CollectionRecord> topLevelCollections();
  std::vector<CollectionRecord> collectionsInList(const std::string& listIdentifier);
  std::vector<CollectionRecord> collectionsWithIdentifiers(const std::vector<std::string>& identifiers);
  std::vector<CollectionRecord> collectionsContainingAsset(const std::string& assetIdentifier);
  std::vector<AssetRecord> assets();
  std::vector<AssetRecord> assetsInCollection(const std::string& collectionIdentifier);
  std::vector<AssetRecord> assetsWithIdentifiers(const std::vector<std::string>& identifiers);
  std::optional<AssetRecord> asset(const std::string& assetIdentifier);

  PHAuthorizationStatus authorizationStatus(const std::string& client);
  // Not determined forgets the client's answer.
  [[nodiscard]] NSErrorPtr setAuthorizationStatus(const std::string& client,
                                                  PHAuthorizationStatus status);

  // What the database's full integrity check finds; empty when it is sound.
  std::vector<std::string> integrityProblems();
  // Sorted by name. Nothing when the database cannot be read.
  [[nodiscard]] std::optional<OriginalsWithoutAsset> originalsWithoutAsset();
  std::vector<AssetRecord> assetsWithoutOriginal();
  // Makes an asset of each named file of the folder of originals, where it is (nothing is copied
  // or renamed), in the last top-level regular album titled `albumTitle`, made when there is none;
  // one transaction. A file named like an asset's original keeps that asset's identifier.
  // `salvaged`, what a lost database still held, gives a file whose row it read back that row's
  // identifier, name and date, and brings back the albums and folders it read, each in its folder,
  // with those of their assets that are adopted; the file itself says the rest.
  [[nodiscard]] NSErrorPtr adoptOriginals(const std::vector<std::string>& fileNames,
                                          const std::string& albumTitle,
                                          std::vector<AssetRecord>* adopted,
                                          const PhotoLibrarySalvage* salvaged = nullptr);

 private:
  struct CloseDatabase {
    void operator()(sqlite3* db) const;
  };
  enum class Mode { Change, Read, Recover };
  PhotoLibraryStore(std::string directory, int lockFd, bool writable);

  [[nodiscard]] static std::shared_ptr<PhotoLibraryStore> openInMode(
      const std::string& directory, Mode mode, std::optional<std::string>* setAside,
      NSErrorPtr* error);
  [[nodiscard]] NSErrorPtr connect(Mode mode);
  [[nodiscard]] NSErrorPtr inspect(Mode mode);
  [[nodiscard]] NSErrorPtr migrate(Mode mode);
  [[nodiscard]] NSErrorPtr upgradeToVersion2();
  void removeLeftovers();
  struct Placement;
  struct Rows;
  // Copies the original of `creation` under a temporary name and starts its flush; waits for
  // the flush too when `waitNow`.
  [[nodiscard]] NSErrorPtr copyOriginal(const PhotoLibraryChange::AssetCreation& creation,
                                        bool waitNow,
                                        AssetRecord* record,
                                        Placement* placement);
  // Places the originals of every change of `group` that adds assets; a change that cannot be
  // placed gets its error and leaves nothing. Answers what failed the group as a whole (a folder's
  // flush, a stop), which leaves nothing of any change.
  [[nodiscard]] NSErrorPtr placeOriginals(std::vector<Rows>& group);
  // Places and commits `group` as one transaction; each change that fails by itself gets its
  // error and leaves nothing. Answers what failed the group as a whole; then nothing of it is
  // left, unless its COMMIT failed with one change still in it, whose markers stay.
  [[nodiscard]] NSErrorPtr commitTogether(std::vector<Rows>& group);
  [[nodiscard]] NSErrorPtr flushFolder(const std::string& folder);
  // The error of a change asked for once the store was stopped; nothing while it takes changes.
  NSErrorPtr stopped() const;
  // SQLite's busy handler: waits in short naps for another program's write lock, up to the busy
  // timeout, and gives up at once when the store is stopped.
  static int waitWhileBusy(void* store, int attempts);
  std::string markerPath(const AssetRecord& asset) const;
  // Removes what of its originals a change has placed so far.
  void discard(Rows& rows);
  // Writes the rows of each change of `group` under its own savepoint, commits them as one
  // transaction and drops the committed assets' markers. A change whose rows fail is rolled back
  // alone and gets its error. Answers what failed the whole group, with `reachedDatabase` telling
  // whether the transaction may still have been saved.
  [[nodiscard]] NSErrorPtr commitRows(std::vector<Rows>& group, bool* reachedDatabase);
  [[nodiscard]] NSErrorPtr writeRows(const PhotoLibraryChange& change,
                                     const std::vector<AssetRecord>& assets);
  [[nodiscard]] NSErrorPtr insertAsset(const AssetRecord& asset);
  [[nodiscard]] NSErrorPtr createCollection(const PhotoLibraryChange::CollectionCreation& creation);
  [[nodiscard]] NSErrorPtr addMembers(const PhotoLibraryChange::Addition& addition);
  NSErrorPtr notWritable(const std::string& reason) const;

  const std::string m_directory;
  std::mutex m_mutex;  // one statement sequence at a time on the connection
  std::unique_ptr<sqlite3, CloseDatabase> m_db;
  const int m_lockFd;  // held shared while open; exclusive only to remove leftovers or to recover
  const bool m_writable;
  CommitCounts m_counts;  // guarded by m_mutex
  std::atomic<bool> m_stopping{false};
  std::atomic<int64_t> m_busyTimeout;  // milliseconds
  FaultHooks m_faults;                 // set before commits, read by them
  std::mutex m_commitsMutex;
  std::condition_variable m_commitsEnded;
  int m_commitsUnderWay = 0;  // guarded by m_commitsMutex
};

}  // namespace platform
