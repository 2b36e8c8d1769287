#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Value.h"

namespace lumetra {

// A key-to-object map that any number of threads may use at once. Its serial queue is its lock:
// every locked operation runs its one map access as a work item on that queue and blocks its
// caller until the item has run, so readers are serialised with each other as well as with
// writers. The lock is not re-entrant; no work item calls back into the instance.
//
// Values handed out (an object, the keys, a snapshot, encoded bytes) share storage with the map
// but are the caller's: later changes to the map never show in them.
class LockedDictionary {
 public:
  using Visitor = std::function<void(const platform::Value& key, const platform::Value& object,
                                     bool& stop)>;

  LockedDictionary();
  // `capacity` sizes the map up front; it is no limit.
  explicit LockedDictionary(int64_t capacity);
  // Starts with a copy of `dictionary`; later changes to either do not show in the other.
  explicit LockedDictionary(const platform::ValueDictionary& dictionary);

  // Locked.
  // A copy of the map as it is now.
  platform::ValueDictionary unlockedDictionary() const;
  std::string description() const;
  platform::ValueArray allKeys() const;
  // Nothing for an absent key.
  std::optional<platform::Value> objectForKey(const platform::Value& key) const;
  void setObject(platform::Value object, platform::Value key);
  void removeObjectForKey(const platform::Value& key);
  // Keys without an entry are passed over.
  void removeObjectsForKeys(const platform::ValueArray& keys);
  void removeAllObjects();
  int64_t count() const;
  // The whole map as a binary property list, or nothing when it holds a value that a property
  // list cannot carry.
  [[nodiscard]] std::optional<platform::Bytes> serialize() const;
  // Replaces the whole map with the one that `data` encodes; data that does not decode to a
  // dictionary leaves the map as it was.
  void deserialize(const platform::Bytes& data);

  // Visits a snapshot taken under the lock, outside it, so that `visitor` may use the instance;
  // setting `stop` ends the visit.
  void enumerateKeysAndObjectsUsingBlock(const Visitor& visitor) const;

  // Plain accessors, without the lock: for work already running on `lock()`, or before the
  // instance is shared.
  platform::ValueDictionary& dictionary() { return m_dictionary.mutableDictionary(); }
  void setDictionary(platform::ValueDictionary dictionary) {
    m_dictionary = platform::Value(std::move(dictionary));
  }
  const std::shared_ptr<platform::DispatchQueue>& lock() const { return m_lock; }
  void setLock(std::shared_ptr<platform::DispatchQueue> lock) { m_lock = std::move(lock); }

 private:
  // Runs `work` on the lock and returns what it returned.
  template <typename Work>
  auto locked(Work&& work) const;

  // A dictionary value, so that encoding reads it in place. Snapshots copy the map rather than
  // share its storage: a later change on the lock must never race a reader of a snapshot.
  // Only work on m_lock touches it.
  platform::Value m_dictionary;
  std::shared_ptr<platform::DispatchQueue> m_lock;
};

}  // namespace lumetra
