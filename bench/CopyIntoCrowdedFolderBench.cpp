// CopyToLumetra's copy step: 200 shared camera-sized files into the shared Documents folder, as
// one run. The folder is empty, or holds the 200 names already (the same pictures shared again, so
// every copy has to find a name of its own), or holds them among 10,000 entries. The goal: the
// crowded folder costs at most a tenth more CPU than the empty one. The 200-entry folder does the
// same naming work as the crowded one in a small folder, so it shows what the folder's size costs.
// Compare the CPU columns; the time is mostly the flush of each copy. On a disk shared with other
// work single runs are noisy:
//   CopyIntoCrowdedFolderBench --benchmark_repetitions=3 --benchmark_enable_random_interleaving

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ProductConstants.h"
#include "platform/base/Check.h"
#include "platform/foundation/NSBundle.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "share/ShareViewController.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr int kCopies = 200;
constexpr int kCrowdedEntries = 10000;
constexpr size_t kFileBytes = 4 << 20;  // a camera JPEG's size

// The program's places in a temporary folder, its bundle with the app group, and the 200 staged
// files; made once for every benchmark of the run.
class Run {
 public:
  static Run& shared() {
    static Run run;
    return run;
  }
  const std::vector<std::string>& staged() const { return m_staged; }
  std::string documents() const {
    return m_places.file("XDG_DATA_HOME/Lumetra/Group/" +
                         std::string(lumetra::kAppGroupIdentifier) + "/Documents");
  }

 private:
  Run() {
    auto bundle = std::make_shared<NSBundle>(std::string(lumetra::kCopyToLumetraBundleIdentifier));
    bundle->setApplicationGroupIdentifiers({std::string(lumetra::kAppGroupIdentifier)});
    NSBundle::setMainBundle(bundle);
    fs::create_directories(m_places.file("staged"));
    std::string bytes(kFileBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int i = 0; i < kCopies; ++i) {
      m_staged.push_back(m_places.file("staged/IMG_" + std::to_string(1000 + i) + ".JPG"));
      std::ofstream(m_staged.back(), std::ios::binary) << bytes;
    }
  }
  testing::ScopedUserPlaces m_places;
  std::vector<std::string> m_staged;
};

// Empties the shared folder, then fills it with `entries` names: the 200 shared names first, then
// names of other pictures.
void fillDocuments(const std::string& documents, int entries) {
  fs::remove_all(documents);
  fs::create_directories(documents);
  auto touch = [](const std::string& path) {
    ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  };
  for (int i = 0; i < entries; ++i) {
    touch(documents + "/" +
          (i < kCopies ? "IMG_" + std::to_string(1000 + i) + ".JPG"
                       : "DSC" + std::to_string(100000 + i) + ".ARW"));
  }
}

void BM_CopiesIntoSharedFolder(benchmark::State& state) {
  Run& run = Run::shared();
  const int entries = static_cast<int>(state.range(0));
  std::vector<std::string> copies;
  for (auto _ : state) {
    state.PauseTiming();
    fillDocuments(run.documents(), entries);  // a fresh folder: no name of the last copies reused
    copies.clear();
    ::sync();  // no earlier iteration's writes left to slow this one
    auto controller = std::make_shared<lumetra::ShareViewController>();  // a run of its own
    state.ResumeTiming();

    for (const std::string& staged : run.staged()) {
      controller->importURL(NSURL::fileURLWithPath(staged),
                            [&](bool success, NSErrorPtr, std::optional<std::string> identifier) {
                              LX_CHECK(success && identifier);
                              copies.push_back(*identifier);
                            });
    }
  }
  LX_CHECK(copies.size() == kCopies);
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_CopiesIntoSharedFolder)
    ->Arg(0)
    ->Arg(kCopies)
    ->Arg(kCrowdedEntries)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

}  // namespace
