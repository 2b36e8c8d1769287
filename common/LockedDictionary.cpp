/*
 * Runs each operation on the map as one work item on a serial queue, through a helper that hands
 * the item's result back to the waiting caller. Reads copy their result while still on the queue.
 * Enumeration differs: it copies the map on the queue, then calls the visitor after leaving it.
 */
#include "common/LockedDictionary.h"

#include <type_traits>

#include "platform/foundation/NSPropertyListSerialization.h"

using platform::Bytes;
using platform::NSPropertyListSerialization;
using platform::Value;
using platform::ValueArray;
using platform::ValueDictionary;

namespace lumetra {

template <typename Work>
auto LockedDictionary::locked(Work&& work) const {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    m_lock->sync([&work] { work(); });
  } else {
    // sync blocks until the item has run, so the slot is filled when it is read and the captured
    // references are still valid. For objectForKey it is an optional of an optional, full even
    // when the key is absent.
    std::optional<Result> result;  // the caller's slot, filled on the lock
    m_lock->sync([&work, &result] { result.emplace(work()); });
    return std::move(*result);
  }
}

LockedDictionary::LockedDictionary() : LockedDictionary(int64_t{0}) {}

LockedDictionary::LockedDictionary(int64_t capacity)
    : m_lock(platform::DispatchQueue::createSerial("Locked Dictionary")) {
  ValueDictionary dictionary;
  // A negative capacity must not reach the cast: -1 would become the largest size_t.
  if (capacity > 0)
    dictionary.reserve(static_cast<size_t>(capacity));
  m_dictionary = Value(std::move(dictionary));
}

LockedDictionary::LockedDictionary(const ValueDictionary& dictionary) : LockedDictionary() {
  m_dictionary = Value(dictionary);
}

ValueDictionary LockedDictionary::unlockedDictionary() const {
  // The lambda returns by value, so the copy is made on the queue.
  return locked([this] { return m_dictionary.dictionary(); });
}

std::string LockedDictionary::description() const {
  return locked([this] { return m_dictionary.description(); });
}

ValueArray LockedDictionary::allKeys() const {
  return locked([this] {
    ValueArray keys;
    keys.reserve(m_dictionary.dictionary().size());
    for (const auto& entry : m_dictionary.dictionary())
      keys.push_back(entry.first);
    return keys;
  });
}

std::optional<Value> LockedDictionary::objectForKey(const Value& key) const {
  return locked([this, &key]() -> std::optional<Value> {
    const ValueDictionary& dictionary = m_dictionary.dictionary();
    const auto found = dictionary.find(key);
    if (found == dictionary.end())
      return std::nullopt;
    return found->second;
  });
}

void LockedDictionary::setObject(Value object, Value key) {
  locked([&] { dictionary().insert_or_assign(std::move(key), std::move(object)); });
}

void LockedDictionary::removeObjectForKey(const Value& key) {
  locked([&] { dictionary().erase(key); });
}

void LockedDictionary::removeObjectsForKeys(const ValueArray& keys) {
  // One work item covers the whole batch, so no other locked operation sees it half removed.
  locked([&] {
    for (const Value& key : keys)
      dictionary().erase(key);
  });
}

void LockedDictionary::removeAllObjects() {
  locked([this] { dictionary().clear(); });
}

int64_t LockedDictionary::count() const {
  return locked([this] { return static_cast<int64_t>(m_dictionary.dictionary().size()); });
}

std::optional<Bytes> LockedDictionary::serialize() const {
  return locked([this] {
    return NSPropertyListSerialization::dataWithPropertyList(
        m_dictionary, platform::NSPropertyListBinaryFormat_v1_0, 0, nullptr);
  });
}

void LockedDictionary::deserialize(const Bytes& data) {
  locked([&] {
    std::optional<Value> decoded = NSPropertyListSerialization::propertyListWithData(
        data, platform::NSPropertyListMutableContainersAndLeaves, nullptr, nullptr);
    // A property list may have an array or a string at its top; refusing these keeps m_dictionary
    // a dictionary, as the other methods need.
    if (decoded && decoded->isDictionary())
      m_dictionary = std::move(*decoded);
  });
}

void LockedDictionary::enumerateKeysAndObjectsUsingBlock(const Visitor& visitor) const {
  // The loop walks the copy, so entries that the visitor removes from the map are still visited.
  const ValueDictionary snapshot = unlockedDictionary();
  bool stop = false;
  for (const auto& [key, object] : snapshot) {
    visitor(key, object, stop);
    if (stop)
      return;
  }
}

}  // namespace lumetra
