/*
 * Exercises NSUserDefaults through the property list files it leaves on disk, reading them back
 * with Python's plistlib so that the code under test does not vouch for itself. Helpers write,
 * encode and decode raw file contents, and a fixture maps suite names to paths in a test's own
 * folders. The later tests add competition for one file: threads, separate writer processes, and a
 * forked child stopped between locking and renaming. For that child the order matters: wait until
 * it is ready, start the competing write, then let it finish or kill it.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/Python.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "platform/testing/TestFiles.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::TestFiles;

// Also passed to the writer processes, so that they and this process meet in the same file.
constexpr const char* kSuite = "T4KQ9ZW2VN.Lumetra.sharedDefaults";
// Writes integers into a suite: SUITE PREFIX COUNT.
const std::string kWriter = std::string(LUMETRA_BINARY_DIR) + "/tests/helpers/defaults-writer";

// The stream is a temporary, flushed and closed when the statement ends, so the next read sees all
// of `contents`. It does not create the parent folder and reports no failure; that folder has to
// exist beforehand.
void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A value that cannot be encoded comes back as an empty string.
std::string encoded(const Value& value) {
  const std::optional<Bytes> data = NSPropertyListSerialization::dataWithPropertyList(
      value, NSPropertyListBinaryFormat_v1_0, 0, nullptr);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

std::optional<Value> decoded(const std::string& data) {
  return NSPropertyListSerialization::propertyListWithData(
      std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0, nullptr, nullptr);
}

// The file as plistlib reads it: one "key=repr(value)" line per key, sorted.
std::string readWithPlistlib(const std::string& path) {
  // The assertion on the header makes a file in any other property list format end the script with
  // a non-zero status. Sorting makes the result independent of the order of keys in the file.
  const auto run = testing::runPython(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    data = f.read()
assert data.startswith(b'bplist00')
for key, value in sorted(plistlib.loads(data).items()):
    print(f'{key}={value!r}')
)",
                                      {path});
  // Matches no expected listing, so a caller that compares the result fails instead of passing
  // unchecked.
  if (!run)
    return "(no python3)";
  EXPECT_EQ(run->exitStatus, 0) << run->error;
  return run->output;
}

// A program in the middle of writing `path`: a child process that holds the lock every writer of
// `path` takes, with its temporary file (named as a write names one) holding `contents`, and
// that renames it over `path` and ends once told to go on.
class WriterInTheMiddle {
 public:
  // One pipe runs each way: the child sends "r" once it holds the lock and has filled its
  // temporary file, and later waits for "g" before renaming. The constructor returns when "r" has
  // arrived or the child has given up.
  WriterInTheMiddle(const std::string& path,
                    const std::string& temporaryName,
                    const std::string& contents) {
    const std::string folder = fs::path(path).parent_path().string();
    temporary = folder + "/" + temporaryName;
    int toParent[2], toChild[2];
    if (::pipe2(toParent, O_CLOEXEC) != 0 || ::pipe2(toChild, O_CLOEXEC) != 0)
      return;
    // Built before the fork: allocating in the child could wait forever on a heap lock that
    // another thread held at that moment.
    const std::string lockPath = path + ".lock";
    m_pid = ::fork();
    // The child leaves only through _exit, which skips the exit handlers and destructors it
    // inherited. Its status tells how far it came: 2 for a failed preparation, 3 for no go-ahead,
    // 1 for a failed rename, 0 for success.
    if (m_pid == 0) {
      // Only calls that are safe in the child of a process with threads.
      const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      // O_EXCL makes a file already present under this name a failed preparation instead of
      // overwriting it.
      const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      // The lock descriptor is never closed explicitly, so the lock lasts until the child ends,
      // which is after the rename.
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0 || file < 0 ||
          ::write(file, contents.data(), contents.size()) !=
              static_cast<ssize_t>(contents.size()) ||
          ::write(toParent[1], "r", 1) != 1)
        ::_exit(2);
      char go;
      if (::read(toChild[0], &go, 1) != 1)
        ::_exit(3);
      ::_exit(::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    m_fromChild = FileDescriptor(toParent[0]);
    m_toChild = FileDescriptor(toChild[1]);
    char ready;
    // If the child exits early, this read meets end of file and returns 0. That depends on the
    // parent having closed its own copy of the write end above; otherwise it would block.
    m_ready = m_pid > 0 && ::read(m_fromChild.get(), &ready, 1) == 1;
  }
  ~WriterInTheMiddle() {
    // Covers a test that returns early while the child still waits. After kill() or finish() the
    // process id may already belong to another process, so it must not be signalled again.
    if (m_pid > 0 && !m_ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  bool ready() const { return m_ready; }
  // Needs ready() to have been true: with m_pid at -1 the signal would go to every process this
  // one may signal. SIGKILL leaves the child no chance to clean up, so its temporary file stays,
  // while the kernel drops its lock. Waiting for it ensures that the lock is free on return.
  void kill() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_ended = true;
  }
  // The child's exit status once it has renamed its file.
  int finish() {
    // Stays -1 if the go-ahead cannot be sent. WIFEXITED is false for -1, as its low seven bits
    // are 127 and not 0, so the caller's check fails.
    int status = -1;
    if (::write(m_toChild.get(), "g", 1) == 1)
      ::waitpid(m_pid, &status, 0);
    m_ended = true;
    return status;
  }

  // Full path of the child's file: left in place by kill(), moved over `path` by a successful
  // finish().
  std::string temporary;

 private:
  pid_t m_pid = -1;
  FileDescriptor m_fromChild, m_toChild;
  bool m_ready = false;
  bool m_ended = false;
};

// Whether some process waits for the flock of the file at `path`, as /proc/locks shows it.
bool someoneWaitsForTheLockOf(const std::string& path) {
  struct stat status;
  // The lock file may not exist yet when polling begins; that counts as nobody waiting.
  if (::stat(path.c_str(), &status) != 0)
    return false;
  // A line holds device and inode as in "08:01:12345 ". For inode 12345 the colon and the space
  // keep 2345 and 123456 from matching.
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  std::ifstream locks("/proc/locks");  // its size reads as 0: not a file to read in one go
  for (std::string line; std::getline(locks, line);) {
    // The arrow marks a request that is blocked; the line of the lock's holder has none.
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
      return true;
  }
  return false;
}

// GoogleTest builds a new fixture object for each test, so tests can reuse a suite name, each with
// its own `places`.
class NSUserDefaultsTest : public ::testing::Test {
 protected:
  // Suite "text" gives "text.plist"; the lock, the damaged copies and the temporary files all take
  // their names from that file name.
  std::string suiteFile(const std::string& suite) const {
    return places.file("XDG_CONFIG_HOME/Lumetra/" + suite + ".plist");
  }
  testing::ScopedUserPlaces places;
};

TEST_F(NSUserDefaultsTest, SuiteKeepsEveryKindOfValueInABinaryPropertyList) {
  auto defaults = NSUserDefaults::initWithSuiteName(kSuite);
  ASSERT_TRUE(defaults);
  defaults->setInteger(-42, "integer");
  defaults->setObject(Value::real(0.5), "viewerBrightness");
  defaults->setObject(Value("Caf\u00e9"), "text");
  defaults->setObject(Value::boolean(true), "flag");
  defaults->setObject(Value(ValueArray{Value::integer(1), Value("two")}), "array");
  defaults->setObject(Value(Bytes{0, 255}), "bytes");
  defaults->setInteger(7, "removed");
  defaults->removeObjectForKey("removed");
  defaults->setInteger(1, "nulled");
  defaults->setObject(Value(), "nulled");

  EXPECT_EQ(NSUserDefaults::initWithSuiteName(kSuite), defaults);  // one object per file
  EXPECT_EQ(defaults->integerForKey("integer"), -42);
  // 0.5 has an exact binary form, so neither the float nor the double comparison needs a
  // tolerance.
  EXPECT_EQ(defaults->floatForKey("viewerBrightness"), 0.5f);
  EXPECT_EQ(defaults->doubleForKey("viewerBrightness"), 0.5);
  EXPECT_EQ(defaults->integerForKey("viewerBrightness"), 0);
  EXPECT_EQ(defaults->stringForKey("text"), "Caf\u00e9");
  EXPECT_TRUE(defaults->boolForKey("flag"));
  EXPECT_EQ(defaults->integerForKey("flag"), 1);
  EXPECT_EQ(defaults->objectForKey("bytes"), Value(Bytes{0, 255}));
  // What is absent or of another kind reads as nothing or zero.
  EXPECT_EQ(defaults->objectForKey("removed"), std::nullopt);
  EXPECT_EQ(defaults->objectForKey("nulled"), std::nullopt);
  EXPECT_EQ(defaults->integerForKey("text"), 0);
  EXPECT_EQ(defaults->floatForKey("absent"), 0.0f);
  EXPECT_FALSE(defaults->boolForKey("array"));
  EXPECT_EQ(defaults->stringForKey("integer"), std::nullopt);

  // repr shows the stored kind: `flag` has to be a real boolean, printed True, although it reads
  // as integer 1 above. The keys "removed" and "nulled" must be gone from the file as well.
  EXPECT_EQ(readWithPlistlib(suiteFile(kSuite)),
            "array=[1, 'two']\n"
            "bytes=b'\\x00\\xff'\n"
            "flag=True\n"
            "integer=-42\n"
            "text='Caf\u00e9'\n"
            "viewerBrightness=0.5\n");
  // Masking with perms::all compares just the nine permission bits, which must come to 0600.
  EXPECT_EQ(fs::status(suiteFile(kSuite)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(NSUserDefaultsTest, StandardDefaultsAreTheProgramsOwnFile) {
  testing::ScopedMainBundle bundle("com.lumetra.CopyToLumetra",
                                   NSBundle::defaultResourceDirectory());
  NSUserDefaults::standardUserDefaults()->setInteger(3, "counter");
  EXPECT_EQ(readWithPlistlib(places.file(
                "XDG_CONFIG_HOME/com.lumetra.CopyToLumetra/com.lumetra.CopyToLumetra.plist")),
            "counter=3\n");
  // A suite does not fall back on the program's own defaults.
  EXPECT_EQ(NSUserDefaults::initWithSuiteName(kSuite)->objectForKey("counter"), std::nullopt);
}

TEST_F(NSUserDefaultsTest, ReadsWhatAnotherProgramWroteAndKeepsItWhenWriting) {
  auto defaults = NSUserDefaults::initWithSuiteName(kSuite);
  defaults->setInteger(1, "ours");
  defaults->setInteger(1, "changed");
  // Reads the value before the outside change, so that an object still answering from its earlier
  // contents would return 1 below.
  EXPECT_EQ(defaults->integerForKey("changed"), 1);
  // The other program rewrites the file in place first, then replaces it by renaming.
  for (const char* how : {"in place", "renamed"}) {
    SCOPED_TRACE(how);
    // Opening with 'r+b' keeps the same inode and truncates it, while the rename puts a new inode
    // at the path. Both ways of changing the file have to be noticed.
    const auto run = testing::runPython(R"(
import os, plistlib, sys
path, how = sys.argv[1], sys.argv[2]
with open(path, 'rb') as f:
    values = plistlib.load(f)
values['changed'] += 1
values['viewerBrightness'] = 0.25
target = path if how == 'in place' else path + '.new'
with open(target, 'r+b' if how == 'in place' else 'wb') as f:
    f.truncate(0)
    plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
if target != path:
    os.rename(target, path)
)",
                                        {suiteFile(kSuite), how});
    if (!run)
      GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(run->exitStatus, 0) << run->error;
  }
  // Each round adds 1 to the stored value: 1 becomes 2 in place, then 3 by renaming.
  EXPECT_EQ(defaults->integerForKey("changed"), 3);
  EXPECT_EQ(defaults->floatForKey("viewerBrightness"), 0.25f);

  // Changes one key of ours; the other program's values must survive the rewrite of the whole
  // file.
  defaults->setInteger(2, "ours");
  EXPECT_EQ(readWithPlistlib(suiteFile(kSuite)), "changed=3\nours=2\nviewerBrightness=0.25\n");
}

TEST_F(NSUserDefaultsTest, DamagedFileReadsEmptyAndIsSetAsideByTheNextWrite) {
  const std::string aDictionary = encoded(Value(ValueDictionary{{Value("a"), Value::integer(1)}}));
  struct Case {
    const char* name;
    std::string contents;
  };
  // The truncated case loses 3 bytes of the trailer that ends a binary property list. The array is
  // a valid list, but its top level is not a dictionary.
  const Case cases[] = {
      {"text", "<not a property list>"},
      {"empty", ""},
      {"truncated", aDictionary.substr(0, aDictionary.size() - 3)},
      {"an-array", encoded(Value(ValueArray{Value("a"), Value::integer(1)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = suiteFile(c.name);
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, c.contents);
    auto defaults = NSUserDefaults::initWithSuiteName(c.name);
    EXPECT_EQ(defaults->objectForKey("a"), std::nullopt);
    EXPECT_EQ(defaults->integerForKey("a"), 0);
    // Reading alone must not touch the damaged file or set it aside.
    EXPECT_EQ(TestFiles::read(path), c.contents);
    EXPECT_FALSE(fs::exists(path + ".damaged"));

    // Begins after the reads, so the one line expected belongs to the write.
    testing::RecordingLog log;
    defaults->setInteger(5, "b");
    EXPECT_EQ(TestFiles::read(path + ".damaged"), c.contents);
    EXPECT_EQ(readWithPlistlib(path), "b=5\n");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("damaged"), std::string::npos) << log.lines()[0];
  }
  // Damaged again: the copy kept the first time stays.
  const std::string path = suiteFile("text");
  writeFile(path, "damaged again");
  auto defaults = NSUserDefaults::initWithSuiteName("text");
  EXPECT_EQ(defaults->integerForKey("b"), 0);
  testing::RecordingLog log;
  defaults->setInteger(6, "c");
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(TestFiles::read(path + ".damaged"), "<not a property list>");
  // The name ".damaged" is taken by the first copy, so the second gets a suffix.
  EXPECT_EQ(TestFiles::read(path + ".damaged-2"), "damaged again");
  EXPECT_EQ(readWithPlistlib(path), "c=6\n");
}

TEST_F(NSUserDefaultsTest, ChangeThatCannotBeWrittenIsKeptAndWrittenWithTheNext) {
  // The suites' folder is a file: nothing can be written.
  writeFile(places.file("XDG_CONFIG_HOME/Lumetra"), "in the way");
  auto defaults = NSUserDefaults::initWithSuiteName(kSuite);
  testing::RecordingLog log;
  defaults->setInteger(1, "first");
  EXPECT_EQ(defaults->integerForKey("first"), 1);
  EXPECT_EQ(log.lines().size(), 1u);

  // Clears the way for the folder. The same `defaults` object is still in use, and it alone holds
  // "first" until the next write.
  fs::remove(places.file("XDG_CONFIG_HOME/Lumetra"));
  defaults->setInteger(2, "second");
  EXPECT_EQ(readWithPlistlib(suiteFile(kSuite)), "first=1\nsecond=2\n");
}

TEST_F(NSUserDefaultsTest, RefusesSuiteNamesThatLeaveTheFolder) {
  using namespace std::string_literals;
  // The `s` suffix keeps the whole of "a\0b"; as a plain C string it would end at the zero byte
  // and be the acceptable name "a".
  for (const std::string& name :
       {""s, "."s, ".."s, "../x"s, "/"s, "/etc/passwd"s, "a/b"s, "a\0b"s}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NSUserDefaults::initWithSuiteName(name), nullptr);
  }
  // Leading dots alone are no reason to refuse: "..a" is an ordinary file name. Opening it must
  // not create anything either, as the next check shows.
  EXPECT_TRUE(NSUserDefaults::initWithSuiteName("..a"));
  EXPECT_TRUE(TestFiles::names(places.file("XDG_CONFIG_HOME")).empty());
}

TEST_F(NSUserDefaultsTest, ThreadsWritingTogetherLoseNothing) {
  auto defaults = NSUserDefaults::initWithSuiteName(kSuite);
  constexpr int kThreads = 4, kKeys = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it; `defaults` can be a reference because
    // all threads are joined before it goes away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = std::to_string(t) + "-" + std::to_string(i);
        defaults->setInteger(i, key);
        EXPECT_EQ(defaults->integerForKey(key), i);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // Decodes the file itself, as values held in memory could hide a lost write. All 4 * 50 = 200
  // keys are distinct, so a smaller count means lost keys.
  const std::optional<Value> stored = decoded(TestFiles::read(suiteFile(kSuite)));
  ASSERT_TRUE(stored && stored->isDictionary());
  EXPECT_EQ(stored->dictionary().size(), size_t{kThreads * kKeys});
}

TEST_F(NSUserDefaultsTest, TwoProgramsWritingOneSuiteLoseNeithersKeys) {
  constexpr int kKeys = 200;
  std::vector<testing::ChildProcess> writers;
  for (const char* prefix : {"first-", "second-"}) {
    auto writer = testing::ChildProcess::spawn(kWriter, {kSuite, prefix, std::to_string(kKeys)});
    ASSERT_TRUE(writer);
    writers.push_back(std::move(*writer));
  }
  // Waits in a second loop, so that both writers are started before either is waited for and their
  // writes can overlap.
  for (testing::ChildProcess& writer : writers) {
    const std::optional<int> status = writer.wait(std::chrono::seconds(120));
    ASSERT_TRUE(status) << "a writer did not finish";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
  auto defaults = NSUserDefaults::initWithSuiteName(kSuite);
  int found = 0;
  for (const char* prefix : {"first-", "second-"}) {
    for (int i = 0; i < kKeys; ++i) {
      const std::optional<Value> value = defaults->objectForKey(prefix + std::to_string(i));
      // Adds 1 for a match. An absent key is nullopt and equals no integer, so a lost "first-0" is
      // not mistaken for a stored 0, as integerForKey would have it.
      found += value == Value::integer(i);
    }
  }
  EXPECT_EQ(found, 2 * kKeys);
}

TEST_F(NSUserDefaultsTest, TheNextWriteRemovesWhatKilledWritersLeft) {
  const std::string path = suiteFile(kSuite);
  const std::string folder = fs::path(path).parent_path().string();
  const std::string name = fs::path(path).filename().string();
  fs::create_directories(folder);
  {
    // The name has the form of a write's temporary file: a dot, the file's name, a dot and six
    // letters or digits.
    WriterInTheMiddle killed(path, "." + name + ".k1LLed", "half a list");
    ASSERT_TRUE(killed.ready());
    killed.kill();
  }
  writeFile(folder + "/." + name + ".Z9y8X7", "left by an earlier kill");
  // Names that only look alike belong to something else.
  const std::string others[] = {
      "." + name + ".toolong", "." + name + ".abc",   "." + name + ".ab-cde",
      name + ".Z9y8X7",        ".other.plist.Z9y8X7", name + ".damaged",
  };
  for (const std::string& other : others)
    writeFile(folder + "/" + other, other);

  testing::RecordingLog log;
  NSUserDefaults::initWithSuiteName(kSuite)->setInteger(1, "a");
  EXPECT_EQ(readWithPlistlib(path), "a=1\n");
  std::set<std::string> expected(std::begin(others), std::end(others));
  expected.insert({name, name + ".lock"});
  // Comparing the full set catches both a leftover that stayed and a lookalike that was removed.
  // The lock file is meant to remain.
  EXPECT_EQ(TestFiles::names(folder), expected);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(NSUserDefaultsTest, AWriteWaitsForAnotherProgramsWriteAndLeavesItsFileAlone) {
  const std::string path = suiteFile(kSuite);
  fs::create_directories(fs::path(path).parent_path());
  // This name fits the leftover pattern too; only the lock tells that its writer is still alive.
  WriterInTheMiddle theirs(path, "." + fs::path(path).filename().string() + ".w0rK1n",
                           encoded(Value(ValueDictionary{{Value("theirs"), Value::integer(7)}})));
  ASSERT_TRUE(theirs.ready());
  auto defaults = NSUserDefaults::initWithSuiteName(kSuite);
  // Needs its own thread: the write blocks until the child lets go of the lock, which happens only
  // after finish() below.
  std::thread ours([&] { defaults->setInteger(1, "ours"); });
  // Once our write waits for the lock, all it did before is done.
  EXPECT_TRUE(testing::eventually([&] { return someoneWaitsForTheLockOf(path + ".lock"); }));
  EXPECT_TRUE(fs::exists(theirs.temporary));
  const int status = theirs.finish();
  // Not an ASSERT: returning here with `ours` unjoined would terminate the whole test program.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "their rename failed";
  ours.join();
  // "theirs" reached the path while our write was waiting, so it survives only if the write reads
  // the file after getting the lock.
  EXPECT_EQ(readWithPlistlib(path), "ours=1\ntheirs=7\n");
}

}  // namespace
}  // namespace platform
