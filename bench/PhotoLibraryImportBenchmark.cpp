// Import throughput of the photo library: 200 camera JPEGs, one change each as LumetraAction makes
// them, which the library commits in groups as they wait (copies flushed, one flush of each folder,
// one commit per group), against `cp` of the same files and one SQLite insert each, without and
// with flushing the copies.
//
// The picture is bench/make-inputs.sh's baseline-12mp.jpg when it is there (LUMETRA_BENCH_INPUTS
// points elsewhere if needed), else a 12 MP JPEG made here.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/base/Check.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestPictures.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr int kPhotos = 200;

// The 200 source files, made once for every benchmark of the run.
class Sources {
 public:
  static const Sources& shared() {
    static const Sources sources;
    return sources;
  }
  const std::vector<std::string>& paths() const { return m_paths; }
  int64_t bytes() const { return m_bytes; }

 private:
  Sources() {
    const char* inputs = std::getenv("LUMETRA_BENCH_INPUTS");
    const fs::path camera = fs::path(inputs ? inputs : LUMETRA_BENCH_INPUTS) / "baseline-12mp.jpg";
    const std::string made = m_folder.file("made.jpg");
    const std::string picture = fs::exists(camera) ? camera.string() : made;
    if (picture == made)
      LX_CHECK(testing::TestPictures::writeJPEG(made, 4032, 3024));
    for (int i = 0; i < kPhotos; ++i) {
      m_paths.push_back(m_folder.file("IMG_" + std::to_string(1000 + i) + ".JPG"));
      fs::copy_file(picture, m_paths.back());
      m_bytes += static_cast<int64_t>(fs::file_size(m_paths.back()));
    }
  }
  testing::ScopedTemporaryDirectory m_folder;
  std::vector<std::string> m_paths;
  int64_t m_bytes = 0;
};

void report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kPhotos);
  state.SetBytesProcessed(state.iterations() * Sources::shared().bytes());
}

void importThroughPerformChanges(benchmark::State& state) {
  const Sources& sources = Sources::shared();
  for (auto _ : state) {
    state.PauseTiming();
    ::sync();  // no earlier benchmark's writes left to slow this one
    {
      testing::TemporaryPhotoLibrary library;
      std::string albumId;
      LX_CHECK(library.performChangesAndWait([&] {
        albumId = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Sent to Lumetra")
                      ->placeholderForCreatedAssetCollection()
                      ->localIdentifier();
      }) == nullptr);
      auto options = std::make_shared<PHFetchOptions>();
      options->setPhotoLibrary(library.library());
      auto album = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({albumId}, options).firstObject();
      state.ResumeTiming();

      // Every change submitted at once, as the pipeline hands files over without waiting.
      std::vector<std::future<bool>> outcomes;
      for (const std::string& path : sources.paths()) {
        auto outcome = std::make_shared<std::promise<bool>>();
        outcomes.push_back(outcome->get_future());
        library.library()->performChanges(
            [&, path] {
              auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(path));
              PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->addAssets(
                  {asset->placeholderForCreatedAsset()});
            },
            [outcome](bool success, NSErrorPtr) { outcome->set_value(success); });
      }
      for (auto& outcome : outcomes)
        LX_CHECK(outcome.get());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  report(state);
}

// `cp` of every file into a folder, then one row per file, each its own transaction in a WAL
// database with full synchronous commits. With `flush`, the copies are flushed to disk too, as
// the library's own import does.
void copyThenInsert(benchmark::State& state, bool flush) {
  const Sources& sources = Sources::shared();
  for (auto _ : state) {
    state.PauseTiming();
    ::sync();
    {
      testing::ScopedTemporaryDirectory folder;
      const std::string copies = folder.file("copies");
      fs::create_directory(copies);
      std::vector<std::string> arguments = sources.paths();
      arguments.push_back(copies);
      state.ResumeTiming();

      auto cp = testing::ChildProcess::spawn("/bin/cp", arguments);
      LX_CHECK(cp);
      auto status = cp->wait(std::chrono::minutes(10));
      LX_CHECK(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
      if (flush) {
        int fd = ::open(copies.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        LX_CHECK(fd >= 0 && ::syncfs(fd) == 0);
        ::close(fd);
      }
      sqlite3* db = nullptr;
      LX_CHECK(sqlite3_open(folder.file("library.sqlite").c_str(), &db) == SQLITE_OK);
      LX_CHECK(sqlite3_exec(db,
                            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                            "CREATE TABLE asset (id INTEGER PRIMARY KEY, file_name TEXT NOT NULL)",
                            nullptr, nullptr, nullptr) == SQLITE_OK);
      sqlite3_stmt* insert = nullptr;
      LX_CHECK(sqlite3_prepare_v2(db, "INSERT INTO asset (file_name) VALUES (?)", -1, &insert, nullptr) == SQLITE_OK);
      for (const std::string& path : sources.paths()) {
        const std::string name = fs::path(path).filename().string();
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        LX_CHECK(sqlite3_step(insert) == SQLITE_DONE);
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      sqlite3_close(db);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  report(state);
}

BENCHMARK(importThroughPerformChanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(copyThenInsert, cp_unflushed, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(copyThenInsert, cp_then_syncfs, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
