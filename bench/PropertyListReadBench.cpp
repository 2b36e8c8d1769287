// Reading binary property lists whose top object is an empty dictionary and whose bulk is never
// reached (an unreferenced offset table, or unreferenced bytes), 20 MB and 64 MiB long, from
// memory and from a file, beside an ordinary 10,000-entry pixel-size cache for comparison.
// "peakRSS_MB" is the process's peak so far: run one benchmark at a time
// (--benchmark_filter) to read it for that one alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/testing/HostilePropertyList.h"

using platform::Bytes;
using platform::FileDescriptor;
using platform::NSPropertyListSerialization;
using platform::Value;
using platform::ValueDictionary;
using platform::testing::HostilePropertyList;

namespace {

// Indexed by the second benchmark argument: 0 picks 20,000,000 bytes, 1 picks 67,108,864.
constexpr uint64_t kSizes[] = {20'000'000, uint64_t{64} << 20};

// The first argument picks the shape, 0 the table and anything else the bytes, which is why it is
// labelled "bytesShape" below.
HostilePropertyList::Shape shapeOf(const benchmark::State& state) {
  return state.range(0) == 0 ? HostilePropertyList::Shape::UnreferencedTable
                             : HostilePropertyList::Shape::UnreferencedBytes;
}

// Entry 61, for example, gets the key "IMG_00061.CR2-2023-05-06 10:01:02 +0000". The running
// number keeps the keys distinct, so emplace drops none and the map ends with 10,000 entries.
Bytes pixelCache() {
  ValueDictionary map;
  for (int i = 0; i < 10000; ++i) {
    char key[64];
    std::snprintf(key, sizeof key, "IMG_%05d.CR2-2023-05-%02d 10:%02d:%02d +0000", i, i % 28 + 1,
                  i % 60, i % 59);
    map.emplace(Value(key), Value(i % 2 ? "{6000, 4000}" : "{8256, 5504}"));
  }
  return *NSPropertyListSerialization::dataWithPropertyList(
      Value(std::move(map)), platform::NSPropertyListBinaryFormat_v1_0, 0, nullptr);
}

std::string inputPath(const std::string& name) {
  std::filesystem::create_directories(LUMETRA_BENCH_INPUTS);
  return std::string(LUMETRA_BENCH_INPUTS) + "/" + name;
}

// The stream is a temporary, destroyed at the end of the statement, so the data is flushed and the
// file closed before a caller opens it for reading. An existing file is replaced.
void writeFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void reportPeak(benchmark::State& state) {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, so 204,800 is shown as 200. The figure never falls during
  // a process, so it also covers memory that setup used and has since released.
  state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void readFromMemory(benchmark::State& state, const Bytes& data) {
  for (auto _ : state) {
    auto plist = NSPropertyListSerialization::propertyListWithData(data, 0, nullptr, nullptr);
    if (!plist || !plist->isDictionary())
      state.SkipWithError("not read as a dictionary");
    benchmark::DoNotOptimize(plist);
  }
  // Counts the whole length of the list for each iteration, reached by the parser or not, so the
  // rate for a hostile list is not a rate of bytes actually read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  reportPeak(state);
}

void readFromFile(benchmark::State& state, const std::string& path) {
  // Opened once, before the timed loop, so the figures leave out the cost of opening; each
  // iteration passes the same descriptor.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  for (auto _ : state) {
    auto plist = NSPropertyListSerialization::propertyListWithFileDescriptor(file.get(), 0, nullptr,
                                                                             nullptr);
    if (!plist || !plist->isDictionary())
      state.SkipWithError("not read as a dictionary");
    benchmark::DoNotOptimize(plist);
  }
  reportPeak(state);
}

void BM_ReadHostileListFromMemory(benchmark::State& state) {
  // The list is built before the timed loop starts and stays in memory throughout, so its own size
  // is part of the reported peak.
  readFromMemory(state, HostilePropertyList::make(shapeOf(state), kSizes[state.range(1)]));
}
// Four runs, each shape at each size: bytesShape 1 with 64MiB 0 is the unreferenced bytes at 20
// MB.
BENCHMARK(BM_ReadHostileListFromMemory)
    ->ArgNames({"bytesShape", "64MiB"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_ReadHostileListFromFile(benchmark::State& state) {
  // Sparse, so that making it leaves no mark on the peak.
  const std::string path = inputPath("hostile-property-list.plist");
  // All the argument pairs share one path, so each run writes its own file over the last one
  // before reading.
  if (!HostilePropertyList::writeSparse(shapeOf(state), kSizes[state.range(1)], path))
    state.SkipWithError("cannot write the file");
  readFromFile(state, path);
}
BENCHMARK(BM_ReadHostileListFromFile)
    ->ArgNames({"bytesShape", "64MiB"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ReadPixelCacheFromMemory(benchmark::State& state) {
  readFromMemory(state, pixelCache());
}
BENCHMARK(BM_ReadPixelCacheFromMemory)->Unit(benchmark::kMillisecond);

void BM_ReadPixelCacheFromFile(benchmark::State& state) {
  const std::string path = inputPath("pixel-cache-10000.plist");
  // The encoded cache is freed before reading begins, but building it still counts towards the
  // peak, unlike the sparse file above.
  writeFile(path, pixelCache());
  readFromFile(state, path);
}
BENCHMARK(BM_ReadPixelCacheFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
