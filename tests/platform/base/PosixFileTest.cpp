#include "platform/base/PosixFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "platform/base/FileDescriptor.h"
#include "platform/testing/ScopedTemporaryDirectory.h"

namespace {

using platform::FileDescriptor;
using platform::PosixFile;
namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Files may grow no larger than `limit` bytes while this lives; a write past it is refused with
// EFBIG instead of the signal that would end the process.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{limit, m_saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_savedHandler);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit m_saved{};
  sighandler_t m_savedHandler;
};

class PosixFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  }
  platform::testing::ScopedTemporaryDirectory folder;
};

TEST_F(PosixFileTest, ReadsWholeFilesUpToTheLimitAndOnlyRegularOnes) {
  write("ten", pattern(10));
  write("empty", "");
  fs::create_directory(folder.file("folder"));
  ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint64_t limit;
    int error;
    std::string contents;
  };
  const Case cases[] = {
      {folder.file("ten"), 10, 0, pattern(10)},  // exactly the limit
      {folder.file("ten"), 9, EFBIG, ""},        // one byte over
      {folder.file("empty"), 0, 0, ""},
      {folder.file("missing"), 100, ENOENT, ""},
      {folder.file("folder"), 100, EISDIR, ""},
      {folder.file("fifo"), 100, EINVAL, ""},  // refused at once: nobody ever writes to it
      // The kernel says its size is 0 and then gives more: what the read finds is what counts.
      {"/proc/self/status", 8, EFBIG, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    std::string text = "stale";
    std::vector<uint8_t> bytes{1, 2};
    EXPECT_EQ(PosixFile::readWholeFile(c.path, c.limit, text), c.error);
    EXPECT_EQ(PosixFile::readWholeFile(c.path, c.limit, bytes), c.error);
    EXPECT_EQ(text, c.contents);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.contents);
  }
  std::string status;
  ASSERT_EQ(PosixFile::readWholeFile("/proc/self/status", 1 << 20, status), 0);
  EXPECT_NE(status.find("Pid:"), std::string::npos);
}

TEST_F(PosixFileTest, WriteAllGoesOnAfterShortWritesAndSaysWhyItStopped) {
  const std::string bytes = pattern(1 << 20);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  {
    const FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    ASSERT_GT(::fcntl(writer.get(), F_SETPIPE_SZ, 4096), 0);
    // A reader taking small bites: the writer is let through a few pages at a time.
    std::string received;
    std::thread drain([&] {
      char buffer[1000];
      for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(n));
    });
    EXPECT_EQ(PosixFile::writeAll(writer.get(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(writer.close(), 0);  // ends the reader however the write went
    drain.join();
    EXPECT_TRUE(received == bytes);
  }

  // Nobody reading and no waiting: the pipe takes what fits, a short write, then refuses the rest.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const FileDescriptor reader(ends[0]), writer(ends[1]);
  ASSERT_GT(::fcntl(writer.get(), F_SETPIPE_SZ, 4096), 0);
  EXPECT_EQ(PosixFile::writeAll(writer.get(), bytes.data(), bytes.size()), EAGAIN);
  std::string taken(bytes.size(), '\0');
  const ssize_t n = ::read(reader.get(), taken.data(), taken.size());
  ASSERT_GT(n, 0);
  EXPECT_LT(static_cast<size_t>(n), bytes.size());
  taken.resize(static_cast<size_t>(n));
  EXPECT_TRUE(taken == bytes.substr(0, taken.size()));
}

TEST_F(PosixFileTest, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
  const std::string path = write("settings", "old");
  ASSERT_EQ(PosixFile::writeFileAtomically(path, "new", 3, 0640), 0);
  EXPECT_EQ(readFile(path), "new");
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"settings"});

  // The disk fills up half-way through the new contents.
  const std::string large = pattern(100000);
  {
    const ScopedFileSizeLimit full(50000);
    EXPECT_EQ(PosixFile::writeFileAtomically(path, large.data(), large.size(), 0600), EFBIG);
  }
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"settings"});

  // A folder where the file should be is never replaced.
  fs::create_directory(folder.file("taken"));
  EXPECT_EQ(PosixFile::writeFileAtomically(folder.file("taken"), "x", 1, 0600), EISDIR);
  EXPECT_TRUE(fs::is_directory(folder.file("taken")));
  EXPECT_EQ(names(), (std::vector<std::string>{"settings", "taken"}));
  EXPECT_EQ(PosixFile::writeFileAtomically(folder.file("missing/settings"), "x", 1, 0600), ENOENT);
}

TEST_F(PosixFileTest, CopiesTheRestOfAFileOrAPipe) {
  const std::string bytes = pattern(300000);
  const FileDescriptor source(::open(write("source", bytes).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::lseek(source.get(), 1000, SEEK_SET), 1000);
  {
    const FileDescriptor copy(::open(folder.file("copy").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(PosixFile::copyContents(source.get(), copy.get()), 0);
  }
  EXPECT_TRUE(readFile(folder.file("copy")) == bytes.substr(1000));

  // The kernel cannot copy out of a pipe: the bytes go through a buffer instead.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  FileDescriptor reader(ends[0]), writer(ends[1]);
  ASSERT_EQ(PosixFile::writeAll(writer.get(), bytes.data(), 4000), 0);
  ASSERT_EQ(writer.close(), 0);
  {
    const FileDescriptor copy(::open(folder.file("piped").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(PosixFile::copyContents(reader.get(), copy.get()), 0);
  }
  EXPECT_TRUE(readFile(folder.file("piped")) == bytes.substr(0, 4000));

  // A destination that cannot take it all says why.
  ASSERT_EQ(::lseek(source.get(), 0, SEEK_SET), 0);
  const FileDescriptor full(::open(folder.file("full").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const ScopedFileSizeLimit limit(100000);
  EXPECT_EQ(PosixFile::copyContents(source.get(), full.get()), EFBIG);
}

TEST_F(PosixFileTest, MakesFoldersEvenWhenOthersMakeThemAtTheSameMoment) {
  EXPECT_EQ(PosixFile::makeDirectories(folder.file("a/b/c"), 0700), 0);
  EXPECT_TRUE(fs::is_directory(folder.file("a/b/c")));
  EXPECT_EQ(PosixFile::makeDirectories(folder.file("a/b/c"), 0700), 0);  // there already
  EXPECT_EQ(PosixFile::makeDirectories(folder.file("a//b/d/"), 0700), 0);
  EXPECT_TRUE(fs::is_directory(folder.file("a/b/d")));
  write("a/file", "x");
  EXPECT_EQ(PosixFile::makeDirectories(folder.file("a/file/c"), 0700), ENOTDIR);
  EXPECT_EQ(PosixFile::makeDirectories(folder.file("a/file"), 0700), ENOTDIR);
  EXPECT_EQ(PosixFile::makeDirectories("", 0700), ENOENT);

  // Every maker but one finds each folder made by another between its look and its mkdir.
  constexpr int kMakers = 8;
  std::latch start(kMakers);
  std::vector<int> results(kMakers, -1);
  std::vector<std::thread> makers;
  for (int i = 0; i < kMakers; ++i) {
    makers.emplace_back([&, i] {
      start.arrive_and_wait();
      results[static_cast<size_t>(i)] = PosixFile::makeDirectories(folder.file("race/x/y/z/w"), 0700);
    });
  }
  for (std::thread& maker : makers)
    maker.join();
  EXPECT_EQ(results, std::vector<int>(kMakers, 0));
  EXPECT_TRUE(fs::is_directory(folder.file("race/x/y/z/w")));
}

}  // namespace
