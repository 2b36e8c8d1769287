// The pixel-size cache's costs: encoding and decoding a full cache (compare with
// bench/plistlib_bench.py, which times Python's plistlib on the same map), and lookups from up to
// eight threads at once through the dictionary's lock, beside the same lookups in a map behind a
// plain mutex: what the lock costs under contention.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>

#include "common/LockedDictionary.h"
#include "platform/base/NoDestructor.h"

using lumetra::LockedDictionary;
using platform::Value;
using platform::ValueDictionary;

namespace {

// Keep in step with cache_entries() in plistlib_bench.py.
ValueDictionary cacheEntries(int count) {
  static const char* sizes[] = {"{6000, 4000}", "{5472, 3648}", "{8256, 5504}"};
  ValueDictionary map;
  for (int i = 0; i < count; ++i) {
    char key[64];
    std::snprintf(key, sizeof key, "IMG_%05d.CR2-2020-03-14 09:%02d:%02d +0000", i, i / 60 % 60,
                  i % 60);
    map.emplace(Value(key), Value(sizes[i % 3]));
  }
  return map;
}

void BM_Serialize(benchmark::State& state) {
  const LockedDictionary cache(cacheEntries(static_cast<int>(state.range(0))));
  size_t bytes = 0;
  for (auto _ : state) {
    const auto data = cache.serialize();
    bytes = data->size();
    benchmark::DoNotOptimize(data);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Serialize)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Deserialize(benchmark::State& state) {
  const auto data = *LockedDictionary(cacheEntries(static_cast<int>(state.range(0)))).serialize();
  LockedDictionary cache(int64_t{10000});
  for (auto _ : state)
    cache.deserialize(data);
  if (cache.count() != state.range(0))
    state.SkipWithError("decoded the wrong number of entries");
}
BENCHMARK(BM_Deserialize)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

LockedDictionary& sharedCache() {
  static platform::NoDestructor<LockedDictionary> cache(cacheEntries(10000));
  return *cache;
}

void BM_ObjectForKey(benchmark::State& state) {
  LockedDictionary& cache = sharedCache();
  const Value key("IMG_04242.CR2-2020-03-14 09:10:42 +0000");
  for (auto _ : state)
    benchmark::DoNotOptimize(cache.objectForKey(key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectForKey)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

struct MutexGuardedMap {
  std::mutex mutex;
  ValueDictionary map = cacheEntries(10000);
};

void BM_MutexGuardedMapFind(benchmark::State& state) {
  static platform::NoDestructor<MutexGuardedMap> guarded;
  const Value key("IMG_04242.CR2-2020-03-14 09:10:42 +0000");
  for (auto _ : state) {
    std::optional<Value> found;
    {
      std::lock_guard lock(guarded->mutex);
      const auto entry = guarded->map.find(key);
      if (entry != guarded->map.end())
        found = entry->second;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexGuardedMapFind)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace
