/*
 * Exercises a dictionary whose operations wait on the queue that lock() returns. The first tests
 * use one thread and cover map behaviour, independent copies, the property list round trip,
 * rejected input and visiting. The last two add concurrency: a writer against a reader, and more
 * pool jobs than the pool has threads. Contents are mostly built with entries, and equality with a
 * freshly built map is the usual check.
 */
#include "common/LockedDictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSPropertyListSerialization.h"

using platform::Bytes;
using lumetra::LockedDictionary;
using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::Value;
using platform::ValueArray;
using platform::ValueDictionary;

namespace {

// Equal counts give equal maps, which is what lets tests compare against a new call. entries(2)
// maps "key 0" to "value 0" and "key 1" to "value 1".
ValueDictionary entries(int count) {
  ValueDictionary map;
  for (int i = 0; i < count; ++i)
    map.emplace(Value("key " + std::to_string(i)), Value("value " + std::to_string(i)));
  return map;
}

TEST(LockedDictionaryTest, BehavesAsAMap) {
  LockedDictionary dictionary;
  EXPECT_EQ(dictionary.count(), 0);
  EXPECT_TRUE(dictionary.allKeys().empty());
  EXPECT_EQ(dictionary.objectForKey(Value("absent")), std::nullopt);

  // The value comes first and the key second. Storing again under "k" replaces the value, so the
  // count stays at 1.
  dictionary.setObject(Value("first"), Value("k"));
  dictionary.setObject(Value("second"), Value("k"));
  EXPECT_EQ(dictionary.count(), 1);
  EXPECT_EQ(dictionary.objectForKey(Value("k")), Value("second"));

  for (const auto& [key, value] : entries(4))
    dictionary.setObject(value, key);
  // Absent keys are mixed in on purpose and must be ignored. Of "k" and "key 0" to "key 3", the
  // removals leave "key 0" and "key 2".
  dictionary.removeObjectsForKeys({Value("key 1"), Value("not there"), Value("key 3")});
  dictionary.removeObjectForKey(Value("k"));
  dictionary.removeObjectForKey(Value("not there either"));
  ValueArray keys = dictionary.allKeys();
  // Sorted so that the comparison does not depend on the order in which allKeys returns them.
  std::sort(keys.begin(), keys.end(),
            [](const Value& a, const Value& b) { return a.string() < b.string(); });
  EXPECT_EQ(keys, (ValueArray{Value("key 0"), Value("key 2")}));
  EXPECT_NE(dictionary.description().find("\"value 2\""), std::string::npos);

  dictionary.removeAllObjects();
  EXPECT_EQ(dictionary.count(), 0);
}

TEST(LockedDictionaryTest, CopiesAndSnapshotsAreIndependent) {
  ValueDictionary source = entries(3);
  LockedDictionary dictionary(source);
  source.erase(Value("key 0"));
  source.emplace(Value("late"), Value("x"));
  // The source has lost "key 0" and gained "late" by now, so equality with a new entries(3) shows
  // that the constructor took a copy.
  EXPECT_EQ(dictionary.unlockedDictionary(), entries(3));

  const ValueDictionary snapshot = dictionary.unlockedDictionary();
  dictionary.setObject(Value("changed"), Value("key 1"));
  dictionary.removeObjectForKey(Value("key 2"));
  EXPECT_EQ(snapshot, entries(3));
  // The map is not affected by changes to the snapshot either.
  ValueDictionary changedSnapshot = dictionary.unlockedDictionary();
  changedSnapshot.clear();
  // Three entries less "key 2" make two; replacing the value of "key 1" does not change the count,
  // and neither does clearing the snapshot.
  EXPECT_EQ(dictionary.count(), 2);
}

TEST(LockedDictionaryTest, SerializesToAPropertyListAndBack) {
  LockedDictionary empty;
  const std::optional<Bytes> emptyData = empty.serialize();
  ASSERT_TRUE(emptyData);
  // A binary property list begins with these eight bytes, even when its dictionary is empty.
  EXPECT_TRUE(std::equal(emptyData->begin(), emptyData->begin() + 8, "bplist00"));

  LockedDictionary filled(entries(100));
  const std::optional<Bytes> data = filled.serialize();
  ASSERT_TRUE(data);
  // The explicit type selects the constructor that takes a number. That number adds no entries, as
  // the count of 100 further down shows.
  LockedDictionary restored(int64_t{10000});
  restored.deserialize(*data);
  EXPECT_EQ(restored.unlockedDictionary(), entries(100));
  // Storing after the restore shows that the restored contents can still be changed. "key 0"
  // already exists, so the count remains 100.
  restored.setObject(Value("new"), Value("key 0"));
  EXPECT_EQ(restored.objectForKey(Value("key 0")), Value("new"));
  EXPECT_EQ(restored.count(), 100);

  // Deserializing replaces the contents instead of merging: the 100 entries give way to none.
  filled.deserialize(*emptyData);
  EXPECT_EQ(filled.count(), 0);
}

TEST(LockedDictionaryTest, BadInputLeavesTheContentsAlone) {
  LockedDictionary dictionary(entries(2));
  const Bytes good = *LockedDictionary(entries(1)).serialize();
  const Bytes arrayRoot = *platform::NSPropertyListSerialization::dataWithPropertyList(
      Value(ValueArray{Value("k"), Value("v")}), platform::NSPropertyListBinaryFormat_v1_0, 0,
      nullptr);
  // Four kinds of bad input: no bytes, bytes that are no property list, a valid list cut short by
  // one byte, and a valid list whose root is an array instead of a dictionary.
  for (const Bytes& bad : {Bytes{}, Bytes{'n', 'o', 't'}, Bytes(good.begin(), good.end() - 1),
                           arrayRoot})
    dictionary.deserialize(bad);
  EXPECT_EQ(dictionary.unlockedDictionary(), entries(2));

  // A value that a property list cannot carry: no bytes, and nothing lost.
  dictionary.setObject(Value(), Value("null"));
  EXPECT_EQ(dictionary.serialize(), std::nullopt);
  EXPECT_EQ(dictionary.count(), 3);
}

TEST(LockedDictionaryTest, VisitorsSeeASnapshotAndMayUseTheDictionary) {
  LockedDictionary dictionary(entries(5));
  int visited = 0;
  // Each visit removes one entry and adds another, so the count ends at 5 again. The added entries
  // are not visited, because the walk goes over the snapshot.
  dictionary.enumerateKeysAndObjectsUsingBlock([&](const Value& key, const Value&, bool&) {
    ++visited;
    dictionary.removeObjectForKey(key);  // would wait forever if the visit held the lock
    dictionary.setObject(Value("added"), Value("added " + key.string()));
  });
  EXPECT_EQ(visited, 5);
  EXPECT_EQ(dictionary.count(), 5);
  EXPECT_EQ(dictionary.objectForKey(Value("key 0")), std::nullopt);

  visited = 0;
  dictionary.enumerateKeysAndObjectsUsingBlock([&](const Value&, const Value&, bool& stop) {
    // Assigns the result of the comparison: false on the first visit, true on the second, so a
    // third never happens.
    stop = ++visited == 2;
  });
  EXPECT_EQ(visited, 2);
}

TEST(LockedDictionaryTest, ConcurrentReadersNeverSeeAHalfMadeChange) {
  LockedDictionary dictionary;
  // The two values differ in both length and letter, so a mixture of them would equal neither.
  const Value before(std::string(1000, 'a'));
  const Value after(std::string(2000, 'b'));
  dictionary.setObject(before, Value("shared"));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      // Even rounds store before and odd ones after, so the last round, 1999, leaves after in
      // place for the final check. The counters use i % 50, which gives at most 50 keys; with
      // "shared" that makes 51, the bound the reader tests.
      dictionary.setObject(i % 2 ? after : before, Value("shared"));
      dictionary.setObject(Value::integer(i), Value("counter " + std::to_string(i % 50)));
      if (i % 100 == 0)
        dictionary.removeObjectsForKeys({Value("counter 7"), Value("counter 8")});
    }
    done = true;
  });
  std::thread reader([&] {
    while (!done) {
      const std::optional<Value> value = dictionary.objectForKey(Value("shared"));
      // "shared" is stored before the threads start and is never removed, so finding no value is
      // an error as well.
      if (!value || (*value != before && *value != after))
        ++torn;
      if (dictionary.count() > 51)
        ++torn;
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(dictionary.objectForKey(Value("shared")), after);
}

TEST(LockedDictionaryTest, MorePoolJobsThanPoolThreadsAllFinish) {
  // A pool that deadlocks stays deadlocked, so the jobs run in a child process of their own, which
  // says within a bound whether all of them finished.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kPoolThreads = 64;  // the pool's limit
        constexpr int kJobs = 100;
        LockedDictionary dictionary;
        // The lock is held until every pool thread but the holder's waits on it.
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;  // guarded by mutex
        bool released = false;  // guarded by mutex
        dictionary.lock()->async([&] {
          std::unique_lock lock(mutex);
          // While this waits, the stores made by the jobs cannot proceed. The holder takes one of
          // the 64 threads, so 63 jobs can start, and the wait below is for that number. The other
          // 37 jobs run once threads become free.
          changed.wait(lock, [&] { return released; });
        });
        DispatchGroup group;
        for (int job = 0; job < kJobs; ++job) {
          // Entering before the job is queued keeps the group from looking finished while jobs are
          // still to run. Leaving comes after the store, so a finished group means 100 stored
          // entries.
          group.enter();
          DispatchQueue::global()->async([&, job] {
            {
              std::lock_guard lock(mutex);
              // Counted before the store, which blocks while the lock is held. Counted afterwards,
              // the number could not rise until the release that waits for it.
              ++started;
              changed.notify_all();
            }
            dictionary.setObject(Value::integer(job), Value("job " + std::to_string(job)));
            group.leave();
          });
        }
        {
          std::unique_lock lock(mutex);
          changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= kPoolThreads - 1; });
          released = true;
          changed.notify_all();
        }
        const bool finished = group.wait(std::chrono::seconds(20));
        std::_Exit(finished && dictionary.count() == kJobs ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
