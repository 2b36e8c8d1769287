#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/Value.h"

namespace platform {

// Settings that outlive a run: a dictionary of property-list values under text keys, kept as a
// binary property list. A program's own defaults are named after its bundle identifier; a named
// suite is shared by every program that opens it, possibly at the same moment.
//
// Every change is written at once, under an exclusive lock on a file beside the property list:
// the writer reads the file again, applies only the changes of its own that are not yet stored,
// and replaces the file atomically. A program killed right after a change has kept it, and two
// programs changing one suite together lose neither's keys. A writer killed before its rename
// leaves its temporary file; the next write of the same defaults removes it, under the lock, so
// never one that a live writer is about to rename. A read looks at the file first and
// reads it again when another program has replaced it. A change that cannot be written is logged
// and kept in memory, and is written with the next change that can be.
//
// A file that cannot be read, or is not a property list of a dictionary, reads as empty and is
// left as it is; the next change moves it aside, as "<file>.damaged", before writing a fresh one.
//
// Safe from any thread. Objects for one file are one object.
class NSUserDefaults {
 public:
  // The running program's own defaults, named after the main bundle's identifier. A program
  // whose identifier names no file keeps its defaults in memory only.
  static std::shared_ptr<NSUserDefaults> standardUserDefaults();
  // The suite `suiteName`, shared between programs; nothing for a name that is not one plain file
  // name, so that no name reaches outside the suites' folder.
  static std::shared_ptr<NSUserDefaults> initWithSuiteName(const std::string& suiteName);

  NSUserDefaults(const NSUserDefaults&) = delete;
  NSUserDefaults& operator=(const NSUserDefaults&) = delete;

  // Nothing when the key holds no value.
  std::optional<Value> objectForKey(const std::string& key) const;
  // Nothing unless the value is text.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // These read numbers and booleans (true is 1); anything else, or no value, reads as 0. Reals
  // truncate toward zero for integerForKey.
  int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;

  // A null value removes the key. A value a property list cannot carry (a dictionary with keys
  // other than text, text that is not UTF-8…) is refused with a log line and changes nothing.
  void setObject(const Value& value, const std::string& key);
  void setInteger(int64_t value, const std::string& key);
  void removeObjectForKey(const std::string& key);

 private:
  struct FileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified;  // nanoseconds
    int64_t changed;
    bool operator==(const FileStamp&) const = default;
  };

  explicit NSUserDefaults(std::optional<std::string> path) : m_path(std::move(path)) {}
  static std::shared_ptr<NSUserDefaults> forFile(const std::optional<std::string>& path);
  static FileStamp stampOf(const struct stat& status);

  // All of these need m_lock held.
  std::optional<Value> lookup(const std::string& key) const;
  void reloadIfChanged() const;
  void change(const std::string& key, std::optional<Value> value);
  void writePendingChanges();

  const std::optional<std::string> m_path;  // none: kept in memory only
  mutable std::mutex m_lock;
  // Guarded by m_lock, like every member below. The file's dictionary as last read or written.
  mutable ValueDictionary m_stored;
  // The file that m_stored came from, or none when there was no file. It is kept open so that
  // its inode number cannot be handed to a newer file while we compare against it.
  mutable std::optional<FileStamp> m_stamp;
  mutable FileDescriptor m_opened;
  // The file is there but unreadable or not a dictionary: a write moves it aside first.
  mutable bool m_damaged = false;
  // Changes of this process not yet in the file: a value, or none for a removal.
  std::map<std::string, std::optional<Value>> m_pending;
};

}  // namespace platform
