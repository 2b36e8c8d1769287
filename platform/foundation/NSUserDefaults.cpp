#include "platform/foundation/NSUserDefaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/base/NoDestructor.h"
#include "platform/base/PosixFile.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/UserPlaces.h"

namespace platform {

namespace {

// Settings are small; a file far beyond this is not one we wrote, and counts as damaged rather
// than being read. Reading only reaches the objects the list uses, so this bounds the time spent
// on a file that is mostly something else, not the memory.
constexpr uint64_t kMaxFileSize = uint64_t{64} << 20;

std::optional<Bytes> encode(const Value& value, NSErrorPtr* error) {
  return NSPropertyListSerialization::dataWithPropertyList(value, NSPropertyListBinaryFormat_v1_0,
                                                           0, error);
}

// Moves the damaged file at `path` to the first free name of "<path>.damaged", "<path>.damaged-2"…
// so that neither it nor one kept earlier is lost, and says so in one line.
bool setDamagedFileAside(const std::string& path) {
  constexpr int kNames = 1000;
  int code = EEXIST;
  for (int number = 1; number <= kNames && code == EEXIST; ++number) {
    const std::string aside = path + ".damaged" + (number == 1 ? "" : "-" + std::to_string(number));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      NSLog("user defaults: %@ was damaged; kept as %@", path, aside);
      return true;
    }
    code = errno;
  }
  NSLog("user defaults: cannot set aside the damaged %@",
        NSError::posix(code, path)->localizedDescription());
  return false;
}

// Removes the temporary files of writes to `path` that never reached their rename: their writers
// were killed. Called with the file's lock held, which every writer holds from making its
// temporary file to renaming it, so no live writer has one.
void removeAbandonedTemporaryFiles(const std::string& path) {
  const std::string folder = stringByDeletingLastPathComponent(path);
  const std::string name = lastPathComponent(path);
  DIR* listing = ::opendir(folder.c_str());
  if (!listing)
    return;
  const int folderDescriptor = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entryName = entry->d_name;
    struct stat status;
    if (!PosixFile::isAtomicWriteTemporaryName(entryName, name) ||
        ::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
      continue;
    if (::unlinkat(folderDescriptor, entry->d_name, 0) == 0)
      NSLog("user defaults: removed %@, left by a write that did not finish",
            stringByAppendingPathComponent(folder, entryName));
  }
  ::closedir(listing);
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
  return forFile(UserPlaces::userDefaultsFile(NSBundle::mainBundle()->bundleIdentifier()));
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName) {
  std::optional<std::string> path = UserPlaces::userDefaultsSuiteFile(suiteName);
  return path ? forFile(path) : nullptr;
}

// One object per file, so that every user of a file in this process sees its changes at once and
// one mutex orders them. The places come from the environment at each call, so a test that moves
// them gets objects of its own.
std::shared_ptr<NSUserDefaults> NSUserDefaults::forFile(const std::optional<std::string>& path) {
  struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<NSUserDefaults>> byPath;  // "" for the in-memory one
  };
  static NoDestructor<Registry> registry;
  std::lock_guard<std::mutex> hold(registry->lock);
  std::shared_ptr<NSUserDefaults>& defaults = registry->byPath[path.value_or("")];
  if (!defaults)
    defaults = std::shared_ptr<NSUserDefaults>(new NSUserDefaults(path));
  return defaults;
}

NSUserDefaults::FileStamp NSUserDefaults::stampOf(const struct stat& status) {
  auto nanoseconds = [](const timespec& time) {
    return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
  };
  return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

// ---- Reading ---------------------------------------------------------------------------------

std::optional<Value> NSUserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return lookup(key);
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
  const std::optional<Value> value = objectForKey(key);
  return value ? value->stringIfPresent() : std::nullopt;
}

int64_t NSUserDefaults::integerForKey(const std::string& key) const {
  const std::optional<Value> value = objectForKey(key);
  return value && value->isNumber() ? value->integerValue() : 0;
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
  const std::optional<Value> value = objectForKey(key);
  return value && value->isNumber() ? value->realValue() : 0;
}

float NSUserDefaults::floatForKey(const std::string& key) const {
  const double number = doubleForKey(key);
  // Narrowing a double beyond the float range is undefined; the stored number may come from
  // any program.
  if (std::fabs(number) > std::numeric_limits<float>::max())
    return std::signbit(number) ? -std::numeric_limits<float>::infinity()
                                : std::numeric_limits<float>::infinity();
  return static_cast<float>(number);
}

bool NSUserDefaults::boolForKey(const std::string& key) const {
  const std::optional<Value> value = objectForKey(key);
  return value && value->isNumber() && value->boolValue();
}

std::optional<Value> NSUserDefaults::lookup(const std::string& key) const {
  if (auto pending = m_pending.find(key); pending != m_pending.end())
    return pending->second;
  reloadIfChanged();
  auto stored = m_stored.find(Value(key));
  if (stored == m_stored.end())
    return std::nullopt;
  return stored->second;
}

// A writer replaces the file by renaming a new one over it, so a file we read and still hold open
// is the same file exactly when the name still leads to its inode; a size or a time that changed
// catches a program that rewrote it in place.
void NSUserDefaults::reloadIfChanged() const {
  if (!m_path)
    return;
  struct stat status;
  if (::stat(m_path->c_str(), &status) != 0) {
    // No file (or none we may look at): nothing is stored.
    m_stored.clear();
    m_stamp.reset();
    m_opened = FileDescriptor();
    m_damaged = false;
    return;
  }
  if (m_stamp && *m_stamp == stampOf(status))
    return;
  m_stored.clear();
  m_damaged = true;
  m_stamp = stampOf(status);
  m_opened = FileDescriptor(::open(m_path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!m_opened.isValid() || ::fstat(m_opened.get(), &status) != 0)
    return;
  m_stamp = stampOf(status);
  if (!S_ISREG(status.st_mode))
    return;
  if (static_cast<uint64_t>(status.st_size) > kMaxFileSize) {
    NSLog("user defaults: %@ is %lld bytes, far more than settings take; reading it as empty",
          *m_path, static_cast<long long>(status.st_size));
    return;
  }
  std::optional<Value> decoded = NSPropertyListSerialization::propertyListWithFileDescriptor(
      m_opened.get(), NSPropertyListMutableContainers, nullptr, nullptr);
  if (!decoded || !decoded->isDictionary())
    return;
  m_stored = std::move(decoded->mutableDictionary());
  m_damaged = false;
}

// ---- Writing ---------------------------------------------------------------------------------

void NSUserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.isNull()) {
    removeObjectForKey(key);
    return;
  }
  NSErrorPtr error;
  if (!encode(value, &error)) {
    NSLog("user defaults: not a property-list value for key %@: %@", key, error);
    return;
  }
  change(key, value);
}

void NSUserDefaults::setInteger(int64_t value, const std::string& key) {
  change(key, Value::integer(value));
}

void NSUserDefaults::removeObjectForKey(const std::string& key) {
  change(key, std::nullopt);
}

void NSUserDefaults::change(const std::string& key, std::optional<Value> value) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pending[key] = std::move(value);
  writePendingChanges();
}

// Written at every change rather than later in a batch: the programs may be ended at any moment
// (a share sheet closes, the user presses Ctrl-C), and a counter that counts shown messages must
// not forget one. Settings change rarely, so the cost of a write each time does not show.
void NSUserDefaults::writePendingChanges() {
  if (!m_path)
    return;
  const std::string& path = *m_path;
  auto fail = [&](const char* what, int code) {
    NSLog("user defaults: cannot %s %@", what, NSError::posix(code, path)->localizedDescription());
  };
  if (const int code = PosixFile::makeDirectories(stringByDeletingLastPathComponent(path), 0700)) {
    fail("make the folder of", code);
    return;
  }
  const std::string lockPath = path + ".lock";
  const FileDescriptor lock(
      ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!lock.isValid()) {
    fail("open the lock of", errno);
    return;
  }
  // Each open has a lock of its own, so this also orders writers inside the process that hold
  // other descriptors of the file. The lock goes with the descriptor.
  int locked;
  do
    locked = ::flock(lock.get(), LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    fail("lock", errno);
    return;
  }

  removeAbandonedTemporaryFiles(path);
  // What other programs wrote since our last look stays; only our own changes go on top.
  reloadIfChanged();
  ValueDictionary merged = m_stored;
  for (const auto& [key, value] : m_pending) {
    if (value)
      merged.insert_or_assign(Value(key), *value);
    else
      merged.erase(Value(key));
  }
  NSErrorPtr error;
  const std::optional<Bytes> data = encode(Value(merged), &error);
  if (!data) {
    NSLog("user defaults: cannot encode %@: %@", path, error);
    return;
  }
  if (m_damaged && !setDamagedFileAside(path))
    return;
  if (const int code = PosixFile::writeFileAtomically(path, data->data(), data->size(), 0600)) {
    fail("write", code);
    return;
  }
  m_stored = std::move(merged);
  m_pending.clear();
  m_damaged = false;
  // Holding the file we wrote makes the next read recognise it without reading it again.
  m_opened = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status;
  if (m_opened.isValid() && ::fstat(m_opened.get(), &status) == 0)
    m_stamp = stampOf(status);
  else
    m_stamp.reset();
}

}  // namespace platform
