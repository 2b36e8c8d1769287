#include "common/PixelSizeCache.h"

#include <filesystem>
#include <system_error>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/ui/UIApplication.h"

using platform::NSURL;
using platform::Value;

namespace lumetra {

namespace {
std::shared_ptr<PixelSizeCache>& sharedSlot() {
  static platform::NoDestructor<std::shared_ptr<PixelSizeCache>> slot(std::make_shared<PixelSizeCache>());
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
    m_dictionary = std::make_unique<LockedDictionary>(kCapacity);
    m_fileURL = fileURL();
    if (m_fileURL) {
      if (const auto data = platform::NSData::dataWithContentsOfURL(*m_fileURL, kMaxFileLength))
        m_dictionary->deserialize(*data);
    }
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
