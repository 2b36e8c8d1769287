/*
 * Feeds a provider from a descriptor that stands in for standard input and checks the file it
 * offers in place. A picture must arrive byte for byte in a temporary file that is locked and
 * lives as long as the provider; other input must end in an error and leave no file. The fixture
 * gives each test its own TMPDIR, opens the input, and turns the asynchronous answer into a
 * returned pair by running the main queue.
 */
#include "platform/extension/StandardInputItemProvider.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/BindToQueue.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "platform/types/UTType.h"
#include "platform/ui/UIApplication.h"

namespace {

using namespace platform;
using platform::testing::TestFiles;
namespace fs = std::filesystem;

class StandardInputItemProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Inputs are written beside this folder, not into it, so leftovers() sees only what was
    // created under TMPDIR.
    fs::create_directories(temporary.file("tmp"));
    environment.set("TMPDIR", temporary.file("tmp"));
  }
  void TearDown() override {
    // -1 means that no descriptor is open: either none was opened, or the test closed it itself.
    if (m_fd >= 0)
      ::close(m_fd);
  }

  // A provider reading `bytes` as its standard input.
  std::shared_ptr<StandardInputItemProvider> providerOf(const std::string& bytes) {
    const std::string path = temporary.file("input");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading.
    std::ofstream(path, std::ios::binary) << bytes;
    return providerReading(path);
  }
  std::shared_ptr<StandardInputItemProvider> providerReading(const std::string& path) {
    // Replaces the previous descriptor without closing it: a test that asks for several providers
    // closes m_fd between them.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return std::make_shared<StandardInputItemProvider>(m_fd);
  }
  // The in-place answer of `provider`.
  std::pair<std::optional<NSURL>, NSErrorPtr> loadInPlace(StandardInputItemProvider& provider) {
    // Stays empty until the completion runs, which tells "no answer yet" from an answer.
    std::optional<std::pair<std::optional<NSURL>, NSErrorPtr>> answer;
    // The provider answers on its own thread; the answer is read on the main queue.
    provider.loadInPlaceFileRepresentationForTypeIdentifier(
        std::string(kUTTypeImage),
        platform::bindToQueue(platform::DispatchQueue::main(),
                              platform::NSItemProvider::LoadInPlaceCompletion(
                                  [&](std::optional<NSURL> url, bool, NSErrorPtr error) {
                                    answer.emplace(std::move(url), std::move(error));
                                  })));
    EXPECT_TRUE(env.runUntil([&] { return answer.has_value(); }));
    // Without an answer the check above has already failed; an empty pair then lets the test go on
    // without reading an empty optional.
    return answer.value_or(std::pair<std::optional<NSURL>, NSErrorPtr>{});
  }
  // Every file the run left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(temporary.file("tmp"))) {
      if (entry.is_regular_file())
        files.push_back(entry.path().string());
    }
    return files;
  }

  // Members are destroyed in reverse order, so env outlives the folder and the environment
  // settings.
  platform::testing::TaskEnvironment env;
  platform::testing::ScopedTemporaryDirectory temporary;
  platform::testing::ScopedEnvironment environment;
  int m_fd = -1;
};

TEST_F(StandardInputItemProviderTest, APictureIsStreamedToALockedFileThatGoesWithTheProvider) {
  const std::string source = temporary.file("picture.jpg");
  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(source, 640, 480, 3));
  auto provider = providerReading(source);
  const auto [url, error] = loadInPlace(*provider);
  ASSERT_TRUE(url) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(url->lastPathComponent().rfind("stdin-", 0), 0u);
  EXPECT_EQ(TestFiles::read(url->path()), TestFiles::read(source));
  // Held for the provider's life: a sweep cannot take it.
  const int other = ::open(url->path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // flock locks belong to the open file description, so a second open conflicts even within one
  // process; LOCK_NB makes that an error instead of a wait.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  // Dropping the test's reference must take the file along.
  provider.reset();
  EXPECT_FALSE(fs::exists(url->path()));
}

TEST_F(StandardInputItemProviderTest, WhatIsNoPictureFailsWithItsReasonAndLeavesNoFile) {
  const struct {
    const char* what;
    std::string input;
    const char* reason;
  } cases[] = {
      {"empty", "", "Nothing was piped in"},
      {"text", "hello\n", "Not a picture"},
      {"more text than a signature needs", std::string(3 << 20, 'x'), "Not a picture"},
      // Judged as a file named by its path is: a signature followed by no image is no picture.
      {"text behind a JPEG signature", "\xFF\xD8\xFF\xE0 hello, this is text\n", "Not a picture"},
      {"a PNG signature alone", "\x89PNG\r\n\x1A\n", "Not a picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto provider = providerOf(c.input);
    const auto [url, error] = loadInPlace(*provider);
    EXPECT_FALSE(url);
    ASSERT_TRUE(error);
    // The reason matters as well as the failure: empty input is told apart from input that is no
    // picture.
    EXPECT_EQ(error->localizedDescription(), c.reason);
    EXPECT_TRUE(leftovers().empty());
    ::close(m_fd);
    // Keeps TearDown from closing the same number again after the last case.
    m_fd = -1;
  }
}

// An endless stream is judged by its first bytes, not read to the size limit first.
TEST_F(StandardInputItemProviderTest, AnEndlessStreamStopsAtItsFirstBytes) {
  auto provider = providerReading("/dev/zero");
  const auto [url, error] = loadInPlace(*provider);
  EXPECT_FALSE(url);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Not a picture");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(StandardInputItemProviderTest, AnInterruptRemovesTheFile) {
  const std::string source = temporary.file("picture.jpg");
  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(source, 64, 48, 1));
  auto provider = providerReading(source);
  const auto [url, error] = loadInPlace(*provider);
  ASSERT_TRUE(url);
  // The provider is still alive here, so the file's removal comes from the interrupt and not from
  // the provider's end.
  UIApplication::sharedApplication()->interrupt();
  EXPECT_FALSE(fs::exists(url->path()));
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
