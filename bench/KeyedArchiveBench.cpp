// The keyed archive of a 10,000-entry dictionary (text keys; text, integer, real, boolean, date,
// byte and small array values), encoded and decoded. BM_KeyedArchiveDecode leaves the archive it
// reads in bench-inputs/keyed-archive-10000.plist, for bench/keyed_archive_plistlib_bench.py to
// time Python's plistlib on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

using platform::Bytes;
using platform::NSClass;
using platform::NSKeyedArchiver;
using platform::NSKeyedUnarchiver;
using platform::Value;
using platform::ValueArray;
using platform::ValueDictionary;

namespace {

// The archive's file name below contains this number as literal text, so the two must change
// together.
constexpr int kEntries = 10000;

// Builds the same dictionary on each call, cycling through seven kinds of value by i % 7. For
// example, 42 gives the text "value 42", 8 gives the integer 63352 and 9 gives the real 3.0.
Value mixedEntries() {
  ValueDictionary map;
  for (int i = 0; i < kEntries; ++i) {
    char key[48];
    // Five digits cover every index up to 9999, so 42 becomes "IMG_00042.CR2". Keys are therefore
    // unique and emplace drops none, which the count check in the decode benchmark relies on.
    std::snprintf(key, sizeof key, "IMG_%05d.CR2", i);
    Value value;
    switch (i % 7) {
      case 0:
        value = Value("value " + std::to_string(i));
        break;
      case 1:
        value = Value::integer(int64_t{i} * 7919);
        break;
      case 2:
        value = Value::real(i / 3.0);
        break;
      case 3:
        value = Value::boolean(i % 2 == 0);
        break;
      case 4:
        value = Value::date(605870813.5 + i);
        break;
      case 5:
        // The cast keeps the low eight bits: entry 257 holds sixteen bytes of value 1.
        value = Value(Bytes(16, static_cast<uint8_t>(i)));
        break;
      default:
        value = Value(ValueArray{Value::integer(i), Value("{6000, 4000}")});
        break;
    }
    map.emplace(Value(key), std::move(value));
  }
  return Value(std::move(map));
}

void BM_KeyedArchiveEncode(benchmark::State& state) {
  // Built before the loop so that only archiving is timed.
  const Value entries = mixedEntries();
  size_t bytes = 0;
  for (auto _ : state) {
    const auto data = NSKeyedArchiver::archivedDataWithRootObject(entries, true, nullptr);
    bytes = data->size();
    benchmark::DoNotOptimize(data);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_KeyedArchiveEncode)->Unit(benchmark::kMillisecond);

// The archive is made and written to disk before the loop, so neither step counts towards the
// decoding time.
void BM_KeyedArchiveDecode(benchmark::State& state) {
  const Bytes data = *NSKeyedArchiver::archivedDataWithRootObject(mixedEntries(), true, nullptr);
  std::filesystem::create_directories(LUMETRA_BENCH_INPUTS);
  std::ofstream(LUMETRA_BENCH_INPUTS "/keyed-archive-10000.plist", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  size_t count = 0;
  for (auto _ : state) {
    const auto root =
        NSKeyedUnarchiver::unarchivedObjectOfClass(NSClass::NSDictionaryClass(), data, nullptr);
    // A decode that yields no root counts as zero entries, so the check after the loop reports it
    // as an error. Only the last iteration's count is checked.
    count = root.value() ? root.value()->dictionary().size() : 0;
  }
  if (count != kEntries)
    state.SkipWithError("decoded the wrong number of entries");
}
BENCHMARK(BM_KeyedArchiveDecode)->Unit(benchmark::kMillisecond);

}  // namespace
