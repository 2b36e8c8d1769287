#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"

namespace platform {

// The file system, over POSIX. Every operation is synchronous and safe from any thread; a failure
// answers false or nothing and, when `error` is given, an error of the POSIX domain with the
// errno value as its code and a text naming the path. The operations are virtual so that tests
// can inject faults: an operation that uses another (a copy ends by moving its temporary file into
// place) calls it through the same manager.
class NSFileManager {
 public:
  // The hidden name under which a copy is written before it is given its own.
  static constexpr std::string_view kCopyInProgressPrefix = ".copying-";
  enum class CopyDurability { Flushed, Scratch };

  virtual ~NSFileManager() = default;
  static std::shared_ptr<NSFileManager> defaultManager();
  // Makes `manager` the default manager and answers the one it replaces, so tests can put it back.
  static std::shared_ptr<NSFileManager> setDefaultManager(std::shared_ptr<NSFileManager> manager);

  // The program's private temporary folder, <TMPDIR>/<bundle identifier>-<user id>, made on first
  // use with mode 0700. Refused when it is a symbolic link, not a folder, someone else's, or open
  // to the group or to others: a folder in a world-writable place that another user prepared
  // could let them read or replace what the program stages there.
  [[nodiscard]] virtual std::optional<NSURL> temporaryDirectory(NSErrorPtr* error = nullptr);

  // Makes a folder (mode 0777 less the umask). With intermediate directories, missing parents are
  // made too and an existing folder is success; without, the parent must exist and the folder
  // must not.
  [[nodiscard]] virtual bool createDirectoryAtPath(const std::string& path,
                                                   bool withIntermediateDirectories,
                                                   NSErrorPtr* error = nullptr);
  [[nodiscard]] bool createDirectoryAtURL(const NSURL& url, bool withIntermediateDirectories,
                                          NSErrorPtr* error = nullptr);

  // Copies one regular file (a symbolic link is followed) to `destination`, which must not exist:
  // the copy never replaces anything. Folders, FIFOs, sockets and devices are refused without
  // being opened for reading. The bytes are cloned or copied in the kernel where the file system
  // can; the copy keeps the source's modification time and permissions. It is written under a
  // hidden temporary name in the destination's folder (kCopyInProgressPrefix, held under an
  // ItemLock while it is written), flushed, then moved to its name with moveItemAtPath, so nobody
  // ever sees half a file under the destination's name and nothing is left under the temporary
  // one. When the destination's name is taken, even at the last moment, the error's code is EEXIST.
  // A `Scratch` copy is not flushed to the disk: one that never outlives the run loses nothing
  // in a crash, and waiting for the disk is most of what a copy costs.
  [[nodiscard]] virtual bool copyItemAtPath(const std::string& source,
                                            const std::string& destination,
                                            NSErrorPtr* error = nullptr,
                                            CopyDurability durability = CopyDurability::Flushed);
  [[nodiscard]] bool copyItemAtURL(const NSURL& source, const NSURL& destination,
                                   NSErrorPtr* error = nullptr,
                                   CopyDurability durability = CopyDurability::Flushed);

  // Gives the file or folder at `source` the name `destination`, in the same file system, and never
  // replaces anything: when something is at `destination`, even something that appeared a moment
  // ago, the error's code is EEXIST and both stay as they were.
  [[nodiscard]] virtual bool moveItemAtPath(const std::string& source,
                                            const std::string& destination,
                                            NSErrorPtr* error = nullptr);

  // Removes a file, a symbolic link (never what it points to) or a folder with everything in it.
  [[nodiscard]] virtual bool removeItemAtPath(const std::string& path, NSErrorPtr* error = nullptr);
  [[nodiscard]] bool removeItemAtURL(const NSURL& url, NSErrorPtr* error = nullptr);

  // Removes what runs that are gone left in `folder`: every file or folder whose name starts with
  // `prefix` and whose ItemLock nobody holds any more. Symbolic links and other kinds of entry are
  // left alone, and nothing is followed. Answers how many entries went.
  virtual int removeAbandonedItemsInDirectoryAtPath(const std::string& folder, std::string_view prefix);

  // The names in a folder, without "." and "..", sorted by bytes; read once.
  [[nodiscard]] std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(
      const std::string& path, NSErrorPtr* error = nullptr);
  // Calls `visit` with each name in a folder, without "." and "..", in the order the file system
  // keeps them: a folder of a hundred thousand names is read without a list or a sort. False, and
  // why, when the folder cannot be read; the names visited before then stand.
  [[nodiscard]] virtual bool enumerateContentsOfDirectoryAtPath(
      const std::string& path, const std::function<void(std::string_view)>& visit,
      NSErrorPtr* error = nullptr);

  // Whether something is at `path`, following symbolic links (a dangling link is nothing).
  virtual bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr);

  // The container of an app group the main bundle declares, made on first use with mode 0700.
  // Nothing for an empty or undeclared identifier, or when the folder cannot be made.
  [[nodiscard]] virtual std::optional<NSURL> containerURLForSecurityApplicationGroupIdentifier(
      const std::string& groupIdentifier);
};

}  // namespace platform
