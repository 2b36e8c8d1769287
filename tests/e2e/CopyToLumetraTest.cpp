#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "common/ProductConstants.h"
#include "platform/foundation/NSString+PercentEncoding.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/RandomKills.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "tests/platform/imageio/ImageTestSupport.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::TestFiles;
using platform::testing::TestPictures;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = std::string(LUMETRA_BINARY_DIR) + "/share/CopyToLumetra";
constexpr auto kBoundedWait = 60s;

// The program as a user runs it, with no terminal, every place it writes in a temporary folder,
// and a recording opener in place of the desktop's.
class CopyToLumetraTest : public ::testing::Test {
 protected:
  std::string documents() const {
    return temporary.file("XDG_DATA_HOME/Lumetra/Group/" + std::string(lumetra::kAppGroupIdentifier) + "/Documents");
  }
  std::string picture(const std::string& name, uint32_t seed) {
    const std::string path = temporary.file("in/" + name);
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(TestPictures::writeJPEG(path, 640, 480, seed));
    return path;
  }
  // The visible files of the shared folder, by name, with their bytes.
  std::map<std::string, std::string> shared() const {
    std::map<std::string, std::string> files;
    if (fs::exists(documents())) {
      for (const auto& entry : fs::directory_iterator(documents())) {
        const std::string name = entry.path().filename().string();
        if (name.front() != '.')
          files[name] = TestFiles::read(entry.path().string());
      }
    }
    return files;
  }
  // Runs the program to its end with `input` as its standard input; answers the exit status.
  static int run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return ChildProcess::run(kProgram, arguments, input).exitStatus;
  }

  platform::testing::ScopedUserPlaces temporary;
};

TEST_F(CopyToLumetraTest, CopiesEveryFileAndOpensTheFolder) {
  platform::testing::RecordingURLOpener opener(0);
  const std::string first = picture("one/IMG_0001.JPG", 1);
  const std::string second = picture("two/IMG_0001.JPG", 2);
  const std::string other = picture("R&D #2/été 1.jpg", 3);
  const std::string piped = TestFiles::read(picture("piped.jpg", 4));

  EXPECT_EQ(run({first, second, other, "-"}, piped), 0);

  auto files = shared();
  ASSERT_EQ(files.size(), 4u);
  // The two files of one name are both there, each whole, whichever came first.
  EXPECT_EQ((std::set<std::string>{files["IMG_0001.JPG"], files["IMG_0001-1.JPG"]}),
            (std::set<std::string>{TestFiles::read(first), TestFiles::read(second)}));
  EXPECT_EQ(files["été 1.jpg"], TestFiles::read(other));
  // The piped picture arrives as a picture in memory, so it is rendered anew under its staged name.
  ASSERT_TRUE(files.count("shared-1.jpg"));
  EXPECT_EQ(files["shared-1.jpg"].substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{std::string(lumetra::kViewFilesCommand)});
}

// Piped bytes are judged as a file given by its path is: text behind a picture's signature is
// not copied, and the run says so and fails.
TEST_F(CopyToLumetraTest, PipedTextBehindAPictureSignatureIsNotCopied) {
  platform::testing::RecordingURLOpener opener(0);
  const auto outcome =
      ChildProcess::run(kProgram, {"-"}, "\xFF\xD8\xFF\xE0 hello, this is text, not a picture\n");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_TRUE(shared().empty());
  EXPECT_NE(outcome.error.find("-: Not a picture"), std::string::npos) << outcome.error;
}

TEST_F(CopyToLumetraTest, OneFileOpensTheEditorOnItsCopy) {
  platform::testing::RecordingURLOpener opener(0);
  const std::string source = picture("a+b=c & d #1.jpg", 5);
  EXPECT_EQ(run({source}), 0);
  const std::string copy = documents() + "/a+b=c & d #1.jpg";
  EXPECT_EQ(TestFiles::read(copy), TestFiles::read(source));
  const std::string prefix = "lumetra://edit-in-files?assetID=";
  const auto opened = opener.openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(opened[0].substr(0, prefix.size()), prefix);
  EXPECT_EQ(opened[0].find_first_of("&=+# ", prefix.size()), std::string::npos) << opened[0];
  EXPECT_EQ(platform::stringByRemovingPercentEncoding(opened[0].substr(prefix.size())), copy);
}

// A picture behind an https:// link is fetched and copied under the link's name beside a local
// one. The server's certificate is checked against what SSL_CERT_FILE names: the test's own
// authority, or, without it, the system's, which know nothing of it.
TEST_F(CopyToLumetraTest, AnHttpsLinksPictureIsCopiedBesideALocalOne) {
  auto authority = platform::testing::TestCertificateAuthority::make();
  ASSERT_TRUE(authority) << "no openssl tool";
  const std::string local = picture("local.jpg", 6);
  // Small: the server takes its answers on its command line.
  const std::string remotePath = temporary.file("IMG_0002.JPG");
  ASSERT_TRUE(TestPictures::writeJPEG(remotePath, 64, 48, 7));
  const std::string remote = TestFiles::read(remotePath);
  auto server = platform::testing::LoopbackServer::start(
      {{"/photos/IMG_0002.JPG", platform::testing::LoopbackServer::Answer::of(200, remote)}},
      authority->issue({"127.0.0.1"}));
  ASSERT_TRUE(server) << "no python3";
  const std::string link = server->url("/photos/IMG_0002.JPG");
  platform::testing::RecordingURLOpener opener(0);  // first on PATH, once the server runs

  const auto untrusted = ChildProcess::run(kProgram, {local, link});
  EXPECT_EQ(untrusted.exitStatus, 1) << untrusted.error;
  EXPECT_NE(untrusted.error.find(link + ": The server's certificate is not trusted"),
            std::string::npos)
      << untrusted.error;
  EXPECT_EQ(shared(), (std::map<std::string, std::string>{{"local.jpg", TestFiles::read(local)}}));

  platform::testing::ScopedEnvironment environment;
  environment.set("SSL_CERT_FILE", authority->certificateFile());
  const auto trusted = ChildProcess::run(kProgram, {local, link});
  EXPECT_EQ(trusted.exitStatus, 0) << trusted.error;
  EXPECT_EQ(shared(), (std::map<std::string, std::string>{{"local.jpg", TestFiles::read(local)},
                                                          {"local-1.jpg", TestFiles::read(local)},
                                                          {"IMG_0002.JPG", remote}}));
  // Nothing of either run stays in the program's private temporary folder.
  for (const auto& entry : fs::recursive_directory_iterator(temporary.file("TMPDIR"))) {
    if (entry.path().string().find("/com.lumetra.") != std::string::npos) {
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
  }
}

// Interrupted at any moment while it reads a picture from standard input, a run leaves no copy of
// that input in its temporary folder.
TEST_F(CopyToLumetraTest, InterruptedWhileReadingStandardInputLeavesNoCopyOfIt) {
  platform::testing::RecordingURLOpener opener(0);
  std::string bytes = TestFiles::read(picture("piped.jpg", 30));
  bytes += std::string(96 << 20, '\x55');  // after the picture's end, as large camera files carry
  const std::string inputPath = temporary.file("big-input");
  std::ofstream(inputPath, std::ios::binary) << bytes;
  auto copiesOfTheInput = [&] {
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temporary.file("TMPDIR")))
      found += entry.path().filename().string().rfind("stdin-", 0) == 0 ? 1 : 0;
    return found;
  };

  auto runWithInput = [&] {
    const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    auto child = ChildProcess::spawn(kProgram, {"-"}, {in, -1, -1});
    ::close(in);
    return child;
  };
  const auto start = std::chrono::steady_clock::now();
  {
    auto whole = runWithInput();
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->wait(kBoundedWait));
  }
  const auto duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(copiesOfTheInput(), 0);

  // Moments spread over the whole run, reading and after, each shifted at random a little.
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  int interrupted = 0;
  for (double fraction : {0.1, 0.25, 0.4, 0.55, 0.7, 0.85}) {
    if (HasFailure())
      break;
    auto child = runWithInput();
    ASSERT_TRUE(child);
    const auto moment = std::chrono::milliseconds(static_cast<long>((fraction + jitter(random)) * duration.count()));
    // A run may end before its moment when the machine is less busy than during the whole run.
    if (!child->wait(moment)) {
      child->kill(SIGTERM);
      ++interrupted;
      ASSERT_TRUE(child->wait(kBoundedWait));
    }
    EXPECT_EQ(copiesOfTheInput(), 0) << "interrupted after " << moment.count() << " ms";
  }
  EXPECT_GT(interrupted, 0);
}

// A copy that fails is told on its own line, by the item's name and the system's reason, and the
// run fails; the copies that could be made are made.
TEST_F(CopyToLumetraTest, AFailedCopyIsToldByNameAndReason) {
  platform::testing::RecordingURLOpener opener(0);
  const std::string source = picture("IMG_0001.JPG", 9);
  // Where the shared folder should be, a file: no copy can go there.
  fs::create_directories(fs::path(documents()).parent_path());
  std::ofstream(documents()) << "in the way";
  const auto outcome = ChildProcess::run(kProgram, {source});
  EXPECT_EQ(outcome.exitStatus, 1);
  const std::string& said = outcome.error;
  EXPECT_NE(said.find(source + ": Not a directory"), std::string::npos) << said;
}

TEST_F(CopyToLumetraTest, TheStorePageOpensWhenTheEditorDoesNot) {
  platform::testing::RecordingURLOpener opener(1);
  EXPECT_EQ(run({picture("a.jpg", 7), picture("b.jpg", 8)}), 0);
  EXPECT_EQ(opener.openedURLs(), (std::vector<std::string>{std::string(lumetra::kViewFilesCommand),
                                                           std::string(lumetra::kAppStoreURL)}));
}

// Without the desktop's opener the copies are still made and the run still succeeds, but the
// person is told, once, why the editor did not open and what to install.
TEST_F(CopyToLumetraTest, WithoutAnOpenerTheRunSaysSoOnce) {
  platform::testing::ScopedEnvironment environment;
  environment.set("PATH", temporary.file("no-programs-here"));
  const auto outcome = ChildProcess::run(kProgram, {picture("a.jpg", 7)});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(shared().size(), 1u);
  const std::string notice = "this system has no xdg-open (install xdg-utils)";
  const size_t first = outcome.error.find(notice);
  EXPECT_NE(first, std::string::npos) << outcome.error;
  EXPECT_EQ(outcome.error.find(notice, first + 1), std::string::npos) << "told once: " << outcome.error;
}

// Kills a run copying large files at random moments: whatever the moment, every file anyone can
// see in the shared folder is whole.
TEST_F(CopyToLumetraTest, KilledAtAnyMomentLeavesOnlyWholeFiles) {
  platform::testing::RecordingURLOpener opener(0);
  std::map<std::string, std::string> sources;  // name → bytes
  std::vector<std::string> arguments;
  std::mt19937 filler(11);
  for (int i = 0; i < 2; ++i) {
    // A real picture with 64 MB after its end, as large camera files carry: decoders stop at the end
    // of the picture, and the copy must carry every byte.
    const std::string name = "LARGE_" + std::to_string(i) + ".JPG";
    const std::string path = picture(name, 20 + i);
    std::string bytes = TestFiles::read(path);
    std::string tail(64 << 20, '\0');
    for (size_t at = 0; at < tail.size(); at += 4096)
      tail[at] = static_cast<char>(filler());
    bytes += tail;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    sources[name] = std::move(bytes);
    arguments.push_back(path);
  }
  auto checkShared = [&] {
    for (const auto& [name, bytes] : shared()) {
      ASSERT_TRUE(sources.count(name)) << name;
      EXPECT_TRUE(bytes == sources[name]) << name << " is not whole";
    }
  };

  platform::testing::RandomKills kills(kProgram, arguments);
  const auto whole = kills.runWhole();
  ASSERT_EQ(whole.exitStatus, 0) << whole.error;
  checkShared();
  ASSERT_EQ(shared().size(), 2u);
  fs::remove_all(documents());

  SCOPED_TRACE("seed " + std::to_string(kills.seed()));
  // The copies come after staging and before the 3-second wait, so the moments that matter lie
  // in the first part of a run.
  const auto copying = std::max(kills.wholeRunTime() - 3000ms, 1ms);
  ASSERT_TRUE(kills.killAtRandomMoments(5, copying, [&] {
    checkShared();
    fs::remove_all(documents());
    return !HasFailure();
  }));
  EXPECT_GT(kills.killed(), 0);
}

// What a file is comes from its signature: a genuine 240-megapixel JPEG and a PNG too large for
// its data to render, under a name that does not say it is a picture, are copied as they are,
// the PNG under its type's extension, with no word of "not a picture".
TEST_F(CopyToLumetraTest, PicturesTooLargeToDecodeAreCopiedAsTheyAre) {
  platform::testing::RecordingURLOpener opener(0);
  fs::create_directories(temporary.file("in"));
  const std::string huge = temporary.file("in/huge.jpg");
  const std::string bomb = temporary.file("in/bomb.bin");
  std::ofstream(huge, std::ios::binary) << imagetest::flatJPEG(20000, 12000);
  std::ofstream(bomb, std::ios::binary)
      << imagetest::withJunkChunk(TestFiles::read(imagetest::fixture("bomb-8200x8200.png")), 1'000'000);

  // Within the decode limits, but a preview of it would have to decode all 67 MP.
  const std::string tiny = imagetest::fixture("bomb-8192x8192.avif");

  const auto outcome = ChildProcess::run(kProgram, {huge, bomb, tiny});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.error;
  auto files = shared();
  std::set<std::string> names;
  for (const auto& [name, bytes] : files)
    names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"huge.jpg", "bomb.bin.png", "bomb-8192x8192.avif"}));
  EXPECT_TRUE(files["huge.jpg"] == TestFiles::read(huge));
  EXPECT_TRUE(files["bomb.bin.png"] == TestFiles::read(bomb));
  EXPECT_TRUE(files["bomb-8192x8192.avif"] == TestFiles::read(tiny));
  EXPECT_EQ(outcome.error.find("not a picture"), std::string::npos) << outcome.error;
  // Each is told once as what it is, by the name the user gave.
  for (const std::string& name : {huge, bomb, tiny}) {
    const std::string notice = name + ": too large to preview; shared as it is";
    const size_t at = outcome.error.find(notice);
    EXPECT_NE(at, std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.error.find(notice, at + 1), std::string::npos) << outcome.error;
  }
}

}  // namespace

// Runs started together with the same names: each takes the names the others leave, and every
// copy lands whole under a name of its own.
TEST_F(CopyToLumetraTest, OverlappingRunsWithTheSameNamesLoseNothing) {
  platform::testing::RecordingURLOpener opener(0);
  constexpr int kRuns = 8, kNames = 25;
  std::map<std::string, std::string> sources;  // base name → bytes
  std::vector<std::string> arguments;
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "IMG_" + std::to_string(2000 + i);
    arguments.push_back(picture(name + ".JPG", 100 + i));
    sources[name] = TestFiles::read(arguments.back());
  }
  std::vector<ChildProcess> runs;
  runs.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    auto child = ChildProcess::spawn(kProgram, arguments);
    ASSERT_TRUE(child);
    runs.push_back(std::move(*child));
  }
  for (ChildProcess& child : runs) {
    const auto status = child.wait(kBoundedWait);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  }
  std::map<std::string, int> copies;  // base name → copies landed
  for (const auto& [name, bytes] : shared()) {
    const std::string base = name.substr(0, name.find_first_of("-."));
    ASSERT_TRUE(sources.count(base)) << name;
    EXPECT_TRUE(bytes == sources[base]) << name << " is not a whole copy of " << base;
    ++copies[base];
  }
  for (const auto& [base, bytes] : sources)
    EXPECT_EQ(copies[base], kRuns) << base;
}
