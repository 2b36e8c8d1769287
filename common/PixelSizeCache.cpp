#include "common/PixelSizeCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <filesystem>
#include <system_error>

#include "platform/base/FileDescriptor.h"
#include "platform/base/NoDestructor.h"
#include "platform/base/PosixFile.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/ui/UIApplication.h"

using platform::NSURL;
using platform::Value;

namespace lumetra {

namespace {
std::shared_ptr<PixelSizeCache>& sharedSlot() {
  static platform::NoDestructor<std::shared_ptr<PixelSizeCache>> slot(
      std::make_shared<PixelSizeCache>());
  return *slot;
}
}  // namespace

std::shared_ptr<PixelSizeCache> PixelSizeCache::shared() {
  return sharedSlot();
}

void PixelSizeCache::resetSharedForTesting() {
  sharedSlot() = std::make_shared<PixelSizeCache>();
}

std::optional<NSURL> PixelSizeCache::fileURL() {
  const std::optional<std::string> folder =
      platform::UserPlaces::cacheDirectory(platform::NSBundle::mainBundle()->bundleIdentifier());
  if (!folder)
    return std::nullopt;
  return NSURL::fileURLWithPath(*folder).URLByAppendingPathComponent(kFileName);
}

void PixelSizeCache::loadOnce() {
  std::call_once(m_loadOnce, [this] {
    m_fileURL = fileURL();
    if (m_fileURL)
      removeAbandonedWrites(*m_fileURL);
    std::optional<Value> stored = m_fileURL ? readFile(*m_fileURL) : std::nullopt;
    m_dictionary = stored ? std::make_unique<LockedDictionary>(stored->dictionary())
                          : std::make_unique<LockedDictionary>(kCapacity);
    m_loaded.store(true, std::memory_order_release);
    flushAndReschedule();
    // The chain writes only every 2 s: what changed since its last run is written on the way out,
    // on a normal end and on an interrupt alike. The application object lives on the main queue.
    platform::DispatchQueue::main()->async([cache = weak_from_this()] {
      platform::UIApplication::sharedApplication()->addWillTerminateHandler([cache] {
        // The last chance: a write that fails now leaves the file as the previous run wrote it.
        if (auto self = cache.lock())
          static_cast<void>(self->writeIfChanged());
      });
    });
  });
}

std::optional<Value> PixelSizeCache::readFile(const NSURL& url) {
  const platform::FileDescriptor file(
      ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status;
  if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  if (static_cast<uint64_t>(status.st_size) > kMaxFileLength) {
    platform::NSLog(
        "pixel-size cache: %@ is %lld bytes, far more than the sizes it can hold "
        "take; starting with an empty cache",
        url.path(), static_cast<long long>(status.st_size));
    return std::nullopt;
  }
  // Read where the list's objects are, so that a large file holding little costs little.
  std::optional<Value> decoded =
      platform::NSPropertyListSerialization::propertyListWithFileDescriptor(
          file.get(), platform::NSPropertyListMutableContainersAndLeaves, nullptr, nullptr);
  if (!decoded || !decoded->isDictionary())
    return std::nullopt;
  return decoded;
}

void PixelSizeCache::removeAbandonedWrites(const NSURL& url) {
  const std::string folder = url.URLByDeletingLastPathComponent().path();
  DIR* listing = ::opendir(folder.c_str());
  if (!listing)
    return;
  const int folderDescriptor = ::dirfd(listing);
  // No lock orders the writers of two programs, so age alone tells a dead writer's file from one
  // a running program is about to rename.
  const time_t before = ::time(nullptr) - kAbandonedWriteAge.count();
  while (const dirent* entry = ::readdir(listing)) {
    struct stat status;
    if (!platform::PosixFile::isAtomicWriteTemporaryName(entry->d_name, kFileName) ||
        ::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_mtime > before)
      continue;
    if (::unlinkat(folderDescriptor, entry->d_name, 0) == 0)
      platform::NSLog("pixel-size cache: removed %@/%@, left by a write that did not finish",
                      folder, std::string(entry->d_name));
  }
  ::closedir(listing);
}

std::optional<std::string> PixelSizeCache::sizeTextForKey(const std::string& key) const {
  if (!m_loaded.load(std::memory_order_acquire))
    return std::nullopt;
  const std::optional<Value> text = m_dictionary->objectForKey(Value(key));
  return text ? text->stringIfPresent() : std::nullopt;
}

void PixelSizeCache::setSizeText(const std::string& sizeText, const std::string& key) {
  if (m_loaded.load(std::memory_order_acquire))
    m_dictionary->setObject(Value(sizeText), Value(key));
  // Also before the load: the load's first flush then writes the freshly read contents back.
  markChanged();
}

bool PixelSizeCache::writeIfChanged() {
  if (!m_loaded.load(std::memory_order_acquire) || !m_dirty.exchange(false))
    return false;
  const std::optional<platform::Bytes> data = m_dictionary->serialize();
  if (!data) {
    markChanged();  // try again on the next run
    return false;
  }
  if (!m_fileURL)
    return false;
  // The system may empty the cache folder at any time, the folder itself included.
  std::error_code ignored;
  std::filesystem::create_directories(m_fileURL->URLByDeletingLastPathComponent().path(), ignored);
  return platform::NSData::writeToURL(*data, *m_fileURL, true);
}

void PixelSizeCache::flushAndReschedule() {
  // A failed write waits for the next change, which marks the whole cache for writing again.
  static_cast<void>(writeIfChanged());
  platform::DispatchQueue::main()->asyncAfter(
      kFlushInterval, [self = shared_from_this()] { self->flushAndReschedule(); });
}

}  // namespace lumetra
