#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/base/OnceCompletion.h"
#include "platform/foundation/NSError.h"
#include "platform/photos/PHAuthorizationStatus.h"

namespace platform {

class DispatchQueue;
class PHFetchOptions;
class PhotoLibraryChange;
class PhotoLibraryStore;

// The user's photo library (see PhotoLibraryStore for how it keeps its promises on disk).
//
// The shared library is the one at the user's place for it, as the running program sees it:
// changes need the program's access. A library opened at a path is the owner's view, for the
// library's own tool and tests: no access is asked for.
class PHPhotoLibrary : public std::enable_shared_from_this<PHPhotoLibrary> {
 public:
  using ChangeBlock = MoveOnlyFunction<void()>;
  using ChangeCompletion = OnceCompletion<void(bool success, NSErrorPtr error)>;
  using AuthorizationHandler = OnceCompletion<void(PHAuthorizationStatus status)>;

  // The library at UserPlaces::photoLibraryDirectory(). When that place has changed since the last
  // call (tests move it), a library at the new place.
  static std::shared_ptr<PHPhotoLibrary> sharedPhotoLibrary();
  static std::shared_ptr<PHPhotoLibrary> libraryAtPath(std::string directory);

  // The program whose access is asked and checked: the main bundle's identifier.
  static std::string clientIdentifier();

  // The program's access as the shared library keeps it; not determined when it cannot be read.
  static PHAuthorizationStatus authorizationStatus();
  // Answers the program's access on a pool thread, never inline. When the user has not been asked
  // yet and both standard input and standard error are a terminal, asks there once and keeps the
  // answer; without a terminal the access stays not determined.
  static void requestAuthorization(AuthorizationHandler handler);

  // Runs `changeBlock` on the library's own serial queue, where it makes change requests, then
  // commits them all, or nothing of them. `completion` (may be empty) runs once on a pool thread:
  // success, or false and the error.
  //
  // Changes asked for while the queue is busy wait, and are then committed together, in the order
  // they were asked for, in one transaction of the store (at most kMaxChangesPerGroup): each
  // change block runs, in that order, before any of them is committed, so a change block must not
  // wait for an earlier change's completion. Each change still succeeds or fails alone.
  //
  // When the user interrupts the program (UIApplication::interrupt), the library takes no more
  // changes (they fail with PHPhotosErrorUserCancelled) and the group under way finishes or is
  // undone before the program goes on to end, so that it leaves nothing half-written.
  void performChanges(ChangeBlock changeBlock, ChangeCompletion completion);
  static constexpr size_t kMaxChangesPerGroup = 32;
  // How long an interrupt waits for the group under way; a group still going after that is left
  // as a killed one would be, for the next program that opens the library to clean up.
  static constexpr std::chrono::seconds kStopPatience{5};

  // Why the library cannot be used, or nothing when it can: its storage is damaged
  // (PHPhotosErrorLibraryDamaged) or cannot be written (PHPhotosErrorLibraryNotWritable), or
  // another failure to open it. A program whose access request came back not determined asks
  // this to tell a broken library from access never given.
  [[nodiscard]] NSErrorPtr unavailabilityReason();

  // The storage, opened on first use; nothing, with `error` set, when it cannot be opened (the
  // next call tries again). For the library's own tool and tests.
  [[nodiscard]] std::shared_ptr<PhotoLibraryStore> store(NSErrorPtr* error = nullptr);
  const std::string& directory() const { return m_directory; }

  // The store a fetch reads: the library of `options`, else the shared one. Nothing when it cannot
  // be opened; that goes to the console log.
  static std::shared_ptr<PhotoLibraryStore> storeForFetch(const std::shared_ptr<PHFetchOptions>& options);

  PHPhotoLibrary(std::string directory, bool checksAccess);

 private:
  struct WaitingChange {
    ChangeBlock block;
    ChangeCompletion completion;
  };
  // On the library's queue: commits the changes waiting now as one group.
  void commitWaitingChanges();
  [[nodiscard]] std::vector<NSErrorPtr> applyChanges(
      const std::vector<const PhotoLibraryChange*>& group);
  // On the main queue, from the program's interrupt.
  void stopChanges();
  // On the main queue, when the program ends: see PhotoLibraryStore::checkpoint.
  void checkpoint();

  const std::string m_directory;
  const bool m_checksAccess;
  const std::shared_ptr<DispatchQueue> m_queue;
  std::mutex m_waitingMutex;
  std::deque<WaitingChange> m_waiting;  // guarded by m_waitingMutex
  std::mutex m_storeMutex;
  std::shared_ptr<PhotoLibraryStore> m_store;  // guarded by m_storeMutex
  std::atomic<bool> m_stopsOnInterrupt{false};  // the interrupt handler is added
  std::atomic<bool> m_stopped{false};
};

}  // namespace platform
