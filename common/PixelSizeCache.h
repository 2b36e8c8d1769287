#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/LockedDictionary.h"
#include "platform/foundation/NSURL.h"

namespace lumetra {

// The process's memory of camera RAW files' pixel sizes, kept between runs in
// "pixelDictionary.dat" in the program's own cache folder: a binary property list of cache keys
// (file name and creation date) to size texts ("{6000, 4000}"). Entries never expire; a missing,
// unreadable or undecodable file is an empty cache.
//
// The cache is absent until loadOnce() has run, which happens when the first file-backed asset is
// made from a URL: lookups find nothing before, and stores are dropped. Loading starts a chain on
// the main queue that writes the file every 2 s, and only after a change, so any number of
// changes within 2 s cost one write, and a last write when the program ends, normally or on an
// interrupt. Lookups and stores are safe from any thread.
class PixelSizeCache : public std::enable_shared_from_this<PixelSizeCache> {
 public:
  static constexpr int64_t kCapacity = 10000;  // a sizing hint, not a limit
  static constexpr std::chrono::seconds kFlushInterval{2};
  static constexpr const char* kFileName = "pixelDictionary.dat";
  // A cache file beyond this is not ours to trust: read as empty, with a log line, and replaced
  // when the cache next changes. Far more sizes than a user meets fit below it.
  static constexpr uint64_t kMaxFileLength = 64 << 20;
  // A write takes its temporary file from creation to rename in well under a second; one older
  // than this was left by a program that was killed while it wrote.
  static constexpr std::chrono::seconds kAbandonedWriteAge{60};

  // The process's cache, made on first use and never destroyed.
  static std::shared_ptr<PixelSizeCache> shared();
  // Puts a fresh, unloaded cache in the process's place. Tests only, while nothing uses it.
  static void resetSharedForTesting();
  // Where the cache lives: kFileName in the main bundle's cache folder. Nothing when the program
  // has no usable cache folder, which leaves the cache in memory only.
  static std::optional<platform::NSURL> fileURL();

  // Makes the map, fixes the file's location, reads the file and runs the first flush, once; a
  // caller that arrives while another loads waits for it.
  void loadOnce();

  // The size text stored under `key`.
  std::optional<std::string> sizeTextForKey(const std::string& key) const;
  // Stores `sizeText` under `key` and marks the cache changed.
  void setSizeText(const std::string& sizeText, const std::string& key);
  // Marks the cache changed, from any thread.
  void markChanged() { m_dirty.store(true); }

  // When the cache has changed since it was last written, writes it atomically (a temporary file
  // renamed over the old one). A failed write is not retried until the next change. Answers
  // whether it wrote. It runs once more when the program ends.
  [[nodiscard]] bool writeIfChanged();
  // writeIfChanged(), then the same again 2 s later on the main queue, for ever.
  void flushAndReschedule();

 private:
  // The dictionary the file at `url` holds, or nothing for a file that is missing, unreadable,
  // too long or not a property list of a dictionary.
  static std::optional<platform::Value> readFile(const platform::NSURL& url);
  // Removes the temporary files that writes killed before their rename left beside `url`.
  static void removeAbandonedWrites(const platform::NSURL& url);

  std::once_flag m_loadOnce;
  // Set, with release, once m_dictionary and m_fileURL are made; neither changes afterwards.
  std::atomic<bool> m_loaded{false};
  std::unique_ptr<LockedDictionary> m_dictionary;
  std::optional<platform::NSURL> m_fileURL;
  std::atomic<bool> m_dirty{false};
};

}  // namespace lumetra
