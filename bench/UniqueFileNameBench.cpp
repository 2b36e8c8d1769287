/*
 * Times the search for a free file name in a folder of 100,000 entries, through
 * ShareViewController's static search and through a TakenFileNames object that has already
 * answered once. Both benchmarks share one folder on disk, built by whichever needs it first. Each
 * answer is compared with the expected path, so a wrong one ends the run with an error.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/foundation/NSFileManager.h"
#include "share/ShareViewController.h"
#include "share/TakenFileNames.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kTakenNumbers = 1000;

// A shared folder grown large: IMG_0001.JPG shared a thousand and one times, among 100,000
// entries of other names. Made once and kept between runs.
std::string crowdedFolder() {
  const std::string folder = std::string(LUMETRA_BENCH_INPUTS) + "/crowded-documents";
  const std::string done = folder + "/.complete";
  // The marker is written last, so a folder without it was left half made and is rebuilt from
  // empty.
  if (std::filesystem::exists(done))
    return folder;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto touch = [](const std::string& path) { ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); };
  touch(folder + "/IMG_0001.JPG");
  for (int n = 1; n <= kTakenNumbers; ++n)
    touch(folder + "/IMG_0001-" + std::to_string(n) + ".JPG");
  // The numbers run from 1001 to 99998, which is 98,998 files; the 1,001 IMG names and the marker
  // bring the folder to 100,000 entries.
  for (int i = kTakenNumbers + 1; i < kEntries - 1; ++i)
    touch(folder + "/DSC" + std::to_string(100000 + i) + ".ARW");
  touch(done);
  return folder;
}

void BM_UniqueNameInACrowdedFolder(benchmark::State& state) {
  const std::string folder = crowdedFolder();
  platform::NSFileManager fileManager;
  const std::string destination = folder + "/IMG_0001.JPG";
  for (auto _ : state) {
    const std::string unique = lumetra::ShareViewController::uniqueFileNameUsingNumber(destination, fileManager);
    // Numbers 1 to 1000 are taken, so 1001 is the first free one, and it stays free because the
    // loop creates no file.
    if (unique != folder + "/IMG_0001-1001.JPG") {
      state.SkipWithError(("unexpected answer " + unique).c_str());
      break;
    }
    benchmark::DoNotOptimize(unique);
  }
}
BENCHMARK(BM_UniqueNameInACrowdedFolder)->Unit(benchmark::kMillisecond);

// A run's later names: the folder was listed at its first one, and the run asks its set.
void BM_LaterUniqueNameInACrowdedFolder(benchmark::State& state) {
  const std::string folder = crowdedFolder();
  platform::NSFileManager fileManager;
  const std::string destination = folder + "/IMG_0001.JPG";
  lumetra::TakenFileNames taken(folder);
  benchmark::DoNotOptimize(taken.uniquePath(destination, fileManager));
  for (auto _ : state) {
    const std::string unique = taken.uniquePath(destination, fileManager);
    if (unique != folder + "/IMG_0001-1001.JPG") {
      state.SkipWithError(("unexpected answer " + unique).c_str());
      break;
    }
    benchmark::DoNotOptimize(unique);
  }
}
BENCHMARK(BM_LaterUniqueNameInACrowdedFolder)->Unit(benchmark::kMillisecond);

}  // namespace
