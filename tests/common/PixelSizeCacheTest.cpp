#include "common/PixelSizeCache.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/LockedDictionary.h"
#include "common/PHURLAsset.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSURL+ResourceValues.h"
#include "platform/testing/HostilePropertyList.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TestPictures.h"
#include "platform/ui/UIApplication.h"

using namespace std::chrono_literals;
using lumetra::LockedDictionary;
using lumetra::PHURLAsset;
using lumetra::PixelSizeCache;
using platform::Bytes;
using platform::NSURL;
using platform::Value;
using platform::ValueDictionary;

namespace {

// An asset whose loader yields an image of a chosen size (or none), counting its calls.
class LoadingAsset : public PHURLAsset {
 public:
  LoadingAsset(const NSURL& url, platform::CGSize size) : PHURLAsset(url), m_size(size) {}
  platform::CIImageRef _loadImage() override {
    ++loads;
    if (m_size.width == 0 && m_size.height == 0)
      return nullptr;
    return std::make_shared<platform::CIImage>(platform::CGRect{{0, 0}, m_size});
  }
  int loads = 0;

 private:
  platform::CGSize m_size;
};

// Counts what happens to one file in a folder: opens (reads) and renames onto it (atomic writes).
// Closes are watched too, only so that the queue never holds two like events in a row, which the
// kernel would merge into one.
class FileEvents {
 public:
  FileEvents(const std::string& folder, std::string name)
      : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name)) {
    ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_MOVED_TO);
  }
  ~FileEvents() { ::close(m_fd); }
  // Drains what happened so far.
  void collect() {
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len > 0 && m_name == event->name) {
          opens += (event->mask & IN_OPEN) ? 1 : 0;
          writes += (event->mask & IN_MOVED_TO) ? 1 : 0;
        }
        p += sizeof(inotify_event) + event->len;
      }
    }
  }
  int opens = 0;
  int writes = 0;

 private:
  int m_fd;
  std::string m_name;
};

class PixelSizeCacheTest : public ::testing::Test {
 protected:
  PixelSizeCacheTest() {
    environment.set("XDG_CACHE_HOME", folder.file("cache"));
    PixelSizeCache::resetSharedForTesting();
    cacheURL = *PixelSizeCache::fileURL();
    std::filesystem::create_directories(cacheURL.URLByDeletingLastPathComponent().path());
    events.emplace(cacheURL.URLByDeletingLastPathComponent().path(), cacheURL.lastPathComponent());
  }
  ~PixelSizeCacheTest() override { PixelSizeCache::resetSharedForTesting(); }

  NSURL file(const std::string& name) const {
    std::ofstream(folder.file(name)) << "raw bytes";
    return NSURL::fileURLWithPath(folder.file(name));
  }
  std::string keyFor(const NSURL& url) const {
    const auto created = platform::resourceValueForKey(url, platform::NSURLCreationDateKey);
    return url.lastPathComponent() + "-" + Value(*created).description();
  }
  void writeCacheFile(const ValueDictionary& entries) {
    ASSERT_TRUE(
        platform::NSData::writeToURL(*LockedDictionary(entries).serialize(), cacheURL, true));
  }
  ValueDictionary cacheFileContents() const {
    LockedDictionary read;
    if (const auto data = platform::NSData::dataWithContentsOfURL(cacheURL))
      read.deserialize(*data);
    return read.unlockedDictionary();
  }
  // Events so far, then forgets them.
  std::pair<int, int> opensAndWrites() {
    events->collect();
    const auto counts = std::make_pair(events->opens, events->writes);
    events->opens = events->writes = 0;
    return counts;
  }

  platform::testing::TaskEnvironment env;
  platform::testing::ScopedTemporaryDirectory folder;
  platform::testing::ScopedEnvironment environment;
  NSURL cacheURL = NSURL::fileURLWithPath("/");
  std::optional<FileEvents> events;
};

TEST_F(PixelSizeCacheTest, AnExistingEntryIsUsedWithoutRewritingTheFile) {
  const NSURL raw = file("IMG_0042.CR2");
  writeCacheFile({{Value(keyFor(raw)), Value("{6000, 4000}")}});
  opensAndWrites();
  LoadingAsset asset(raw, {1, 1});
  EXPECT_EQ(asset.pixelWidth(), 6000u);
  EXPECT_EQ(asset.pixelHeight(), 4000u);
  EXPECT_EQ(asset.loads, 0);
  env.fastForwardBy(5s);
  EXPECT_EQ(opensAndWrites(), std::make_pair(1, 0));  // read at the load, never written
}

TEST_F(PixelSizeCacheTest, LoadedSizesAreStoredAndWrittenOnceForChangesWithin2Seconds) {
  LoadingAsset first(file("IMG_0001.CR2"), {6000, 4000});
  env.fastForwardBy(4s);
  EXPECT_EQ(opensAndWrites().second, 0);  // nothing stored, nothing written

  env.fastForwardBy(500ms);  // half way to the next flush
  EXPECT_EQ(first.pixelWidth(), 6000u);
  LoadingAsset second(file("IMG_0002.CR2"), {6000, 4000});
  EXPECT_EQ(second.pixelHeight(), 4000u);
  EXPECT_EQ(opensAndWrites().second, 0);
  env.fastForwardBy(1500ms);
  EXPECT_EQ(opensAndWrites().second, 1);
  EXPECT_EQ(cacheFileContents(), (ValueDictionary{
                                     {Value(keyFor(first.url().value())), Value("{6000, 4000}")},
                                     {Value(keyFor(second.url().value())), Value("{6000, 4000}")},
                                 }));
  env.fastForwardBy(10s);
  EXPECT_EQ(opensAndWrites().second, 0);

  // A later asset of the same file finds the entry instead of loading the image.
  LoadingAsset again(first.url().value(), {1, 1});
  EXPECT_EQ(again.pixelWidth(), 6000u);
  EXPECT_EQ(again.loads, 0);
}

// The chain runs every 2 s from the load: a change just after one run waits for the next, and no
// longer.
TEST_F(PixelSizeCacheTest, ChangesAreWrittenAtTheNextRunOfTheTwoSecondChain) {
  LoadingAsset first(file("IMG_0001.CR2"), {6000, 4000});
  EXPECT_EQ(first.pixelWidth(), 6000u);  // loads the cache, runs the chain's first write, stores
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    env.fastForwardBy(1999ms);
    EXPECT_EQ(opensAndWrites().second, 0);
    env.fastForwardBy(1ms);
    EXPECT_EQ(opensAndWrites().second, 1);
    PixelSizeCache::shared()->markChanged();  // the next change, right after this run
  }
}

TEST_F(PixelSizeCacheTest, AChangeNotYetFlushedIsWrittenWhenTheProgramEnds) {
  LoadingAsset asset(file("IMG_0001.CR2"), {6000, 4000});
  env.runUntilIdle();
  EXPECT_EQ(asset.pixelWidth(), 6000u);  // stored; the next flush is 2 s away
  EXPECT_EQ(opensAndWrites().second, 0);
  platform::UIApplication::sharedApplication()->willTerminate();
  EXPECT_EQ(opensAndWrites().second, 1);
  EXPECT_EQ(cacheFileContents(),
            (ValueDictionary{{Value(keyFor(asset.url().value())), Value("{6000, 4000}")}}));
}

TEST_F(PixelSizeCacheTest, UnreadableCacheFilesReadAsEmpty) {
  const NSURL raw = file("IMG_0042.CR2");
  const Bytes arrayRoot = *platform::NSPropertyListSerialization::dataWithPropertyList(
      Value(platform::ValueArray{Value(keyFor(raw)), Value("{6000, 4000}")}),
      platform::NSPropertyListBinaryFormat_v1_0, 0, nullptr);
  for (const Bytes& contents : {Bytes{'n', 'o', 't'}, arrayRoot}) {
    PixelSizeCache::resetSharedForTesting();
    ASSERT_TRUE(platform::NSData::writeToURL(contents, cacheURL, true));
    LoadingAsset asset(raw, {0, 0});
    EXPECT_EQ(asset.pixelWidth(), 0u);
    EXPECT_EQ(asset.loads, 1);  // no usable entry, so the loader was asked
  }
  // Far longer than sizes take: refused before reading, and said so.
  PixelSizeCache::resetSharedForTesting();
  ASSERT_TRUE(platform::testing::HostilePropertyList::writeSparse(
      platform::testing::HostilePropertyList::Shape::UnreferencedBytes,
      PixelSizeCache::kMaxFileLength + 1, cacheURL.path()));
  platform::testing::RecordingLog log;
  LoadingAsset asset(raw, {0, 0});
  EXPECT_EQ(asset.pixelWidth(), 0u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("starting with an empty cache"), std::string::npos)
      << log.lines()[0];
}

// A program killed while it wrote the cache leaves its temporary file; the next load removes it,
// but never one young enough to be a running program's about to be renamed, nor anything else.
TEST_F(PixelSizeCacheTest, TheLoadRemovesWhatKilledWritesLeftAndNothingElse) {
  const std::string cacheFolder = cacheURL.URLByDeletingLastPathComponent().path();
  const auto make = [&](const std::string& name, std::chrono::seconds age) {
    const std::string path = cacheFolder + "/" + name;
    std::ofstream(path) << "partial";
    const auto when = std::filesystem::file_time_type::clock::now() - age;
    std::filesystem::last_write_time(path, when);
    return path;
  };
  const std::string abandoned = make(".pixelDictionary.dat.a1B2c3", std::chrono::minutes(5));
  const std::string beingWritten = make(".pixelDictionary.dat.Z9y8X7", std::chrono::seconds(0));
  const std::string otherFile = make(".pixelDictionary.dat.notes", std::chrono::minutes(5));
  const std::string otherCache = make(".otherCache.dat.a1B2c3", std::chrono::minutes(5));
  LoadingAsset asset(file("IMG_0001.CR2"), {1, 1});
  static_cast<void>(asset.pixelWidth());
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  for (const std::string& kept : {beingWritten, otherFile, otherCache})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  env.fastForwardBy(5s);
}

TEST_F(PixelSizeCacheTest, TenAssetsOnTenThreadsReadTheFileOnceAndStartOneChain) {
  const NSURL raw = file("IMG_0042.CR2");
  writeCacheFile({{Value(keyFor(raw)), Value("{6000, 4000}")}});
  opensAndWrites();
  std::atomic<int> ready{0};
  std::atomic<uint64_t> widths{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready < 10) {
      }
      widths += PHURLAsset::assetWithURL(raw)->pixelWidth();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(widths, 60000u);  // every creation waited for the load
  EXPECT_EQ(opensAndWrites().first, 1);
  // Each load would start a flush chain of its own.
  EXPECT_EQ(env.pendingTimerCount(), 1u);
  env.fastForwardBy(2s);
  EXPECT_EQ(env.pendingTimerCount(), 1u);
}

TEST_F(PixelSizeCacheTest, OrdinaryPicturesAreMeasuredAndNeverCached) {
  // Stored 4032 wide, with an orientation that shows it upright as 3024 wide.
  ASSERT_TRUE(
      platform::testing::TestPictures::writeJPEG(folder.file("portrait.jpg"), 4032, 3024, 1, 6));
  LoadingAsset asset(NSURL::fileURLWithPath(folder.file("portrait.jpg")), {1, 1});
  EXPECT_EQ(asset.pixelWidth(), 4032u);
  EXPECT_EQ(asset.pixelHeight(), 3024u);
  EXPECT_EQ(asset.loads, 0);
  LoadingAsset text(file("notes.txt"), {1, 1});
  EXPECT_EQ(text.pixelWidth(), 0u);
  env.fastForwardBy(4s);
  EXPECT_EQ(opensAndWrites().second, 0);
}

TEST_F(PixelSizeCacheTest, ASizeThatCannotBeFoundIsLookedForAgain) {
  LoadingAsset asset(file("IMG_0042.CR2"), {0, 0});
  EXPECT_EQ(asset.pixelWidth(), 0u);
  EXPECT_EQ(asset.pixelHeight(), 0u);
  EXPECT_EQ(asset.loads, 2);
  const auto plain = PHURLAsset::assetWithURL(asset.url().value());
  EXPECT_EQ(plain->pixelWidth(), 0u);  // the asset's own loader yields nothing

  // Without a creation date there is no key: the size is used, but not stored.
  auto input = std::make_shared<platform::PHContentEditingInput>();
  input->setFullSizeImageURL(NSURL::fileURLWithPath(folder.file("missing.CR2")));
  struct InputAsset : PHURLAsset {
    using PHURLAsset::PHURLAsset;
    platform::CIImageRef _loadImage() override {
      return std::make_shared<platform::CIImage>(platform::CGRect{{0, 0}, {6000, 4000}});
    }
  } noDate(input);
  EXPECT_EQ(noDate._pixelSizeDictKey(), std::nullopt);
  EXPECT_EQ(noDate.pixelWidth(), 6000u);
  env.fastForwardBy(4s);
  EXPECT_EQ(opensAndWrites().second, 0);
}

TEST_F(PixelSizeCacheTest, AsynchronousCalculationCompletesOnTheMainQueue) {
  auto unknown = std::make_shared<LoadingAsset>(file("IMG_0042.CR2"), platform::CGSize{0, 0});
  auto known = std::make_shared<LoadingAsset>(file("IMG_0043.CR2"), platform::CGSize{6000, 4000});
  std::vector<std::string> completed;
  unknown->calculatePixelSizeWithMainQueueCompletion([&] {
    EXPECT_TRUE(platform::DispatchQueue::main()->isCurrent());
    completed.push_back("unknown");
  });
  known->calculatePixelSizeWithMainQueueCompletion([&] { completed.push_back("known"); });
  env.runUntilIdle();
  EXPECT_EQ(completed, (std::vector<std::string>{"unknown", "known"}));
  EXPECT_TRUE(unknown->pixelSizeIsCalculated());
  EXPECT_EQ(unknown->pixelWidth(), 0u);
  EXPECT_EQ(unknown->loads, 1);  // answered from the calculation, not worked out again
  EXPECT_EQ(known->pixelWidth(), 6000u);
  EXPECT_EQ(known->loads, 1);
}

TEST_F(PixelSizeCacheTest, HostileEntriesNeverOverflowTheSize) {
  const NSURL raw = file("IMG_0042.CR2");
  writeCacheFile({{Value(keyFor(raw)), Value("{-5, 1e300}")}});
  LoadingAsset asset(raw, {1, 1});
  EXPECT_EQ(asset.pixelWidth(), 0u);
  EXPECT_EQ(asset.pixelHeight(), UINT64_MAX);
}

}  // namespace
