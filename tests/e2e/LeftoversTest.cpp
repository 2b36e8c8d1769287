#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ProductConstants.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "platform/testing/TestPictures.h"
#include "platform/testing/XvfbDisplay.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::eventually;
using platform::testing::TestPictures;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kBoundedWait = 120s;

struct Program {
  const char* name;
  std::string path;
  std::string bundleIdentifier;
  const char* windowTitle;  // the name of its desktop entry
};

const Program kLumetraAction{
    "LumetraAction", std::string(LUMETRA_BINARY_DIR) + "/action/LumetraAction",
    std::string(lumetra::kLumetraActionBundleIdentifier), "Send to Lumetra"};
const Program kCopyToLumetra{
    "CopyToLumetra", std::string(LUMETRA_BINARY_DIR) + "/share/CopyToLumetra",
    std::string(lumetra::kCopyToLumetraBundleIdentifier), "Copy to Lumetra"};

// Paths of every file and folder under `folder` (none when it does not exist).
std::vector<std::string> everythingUnder(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(folder, ignored), end; it != end; it.increment(ignored))
    paths.push_back(it->path().string());
  return paths;
}

size_t filesUnder(const std::string& folder) {
  size_t count = 0;
  for (const std::string& path : everythingUnder(folder))
    count += fs::is_regular_file(fs::symlink_status(path)) ? 1 : 0;
  return count;
}

// Both programs with every place they write in a temporary folder, photo-library access granted,
// a recording opener, and nothing that is a terminal.
class LeftoversTest : public ::testing::Test {
 protected:
  LeftoversTest() {
    for (const char* place : {"cache", "config", "tmp", "pictures"})
      fs::create_directories(library.folder().file(place));
    environment.set("XDG_CACHE_HOME", library.folder().file("cache"))
        .set("XDG_CONFIG_HOME", library.folder().file("config"))
        .set("TMPDIR", library.folder().file("tmp"));
    library.setAuthorizationStatus(std::string(lumetra::kLumetraActionBundleIdentifier),
                                   platform::PHAuthorizationStatusAuthorized);
  }

  std::string privateTemporary(const Program& program) const {
    return library.folder().file("tmp/" + program.bundleIdentifier + "-" + std::to_string(::geteuid()));
  }
  std::string documents() const {
    return library.folder().file("data/Lumetra/Group/" + std::string(lumetra::kAppGroupIdentifier) + "/Documents");
  }
  std::vector<std::string> hiddenInDocuments() const {
    std::vector<std::string> names;
    if (fs::exists(documents())) {
      for (const auto& entry : fs::directory_iterator(documents())) {
        if (entry.path().filename().string().front() == '.')
          names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }
  std::vector<std::string> pictures(int count, const std::string& prefix = "IMG_") {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string path = library.folder().file("pictures/" + prefix + std::to_string(1000 + i) + ".JPG");
      EXPECT_TRUE(TestPictures::writeJPEG(path, 320, 240, static_cast<uint32_t>(i)));
      paths.push_back(path);
    }
    return paths;
  }
  // A whole run, to its end; answers the exit status.
  static int run(const Program& program, const std::vector<std::string>& arguments) {
    return ChildProcess::run(program.path, arguments).exitStatus;
  }

  platform::testing::TemporaryPhotoLibrary library;
  platform::testing::ScopedEnvironment environment;
  platform::testing::RecordingURLOpener opener{0};
};

// Cut off while staged files pile up: an interrupt takes everything the run staged with it, and
// what a kill leaves goes with the sweep of the next run; a run that ends leaves nothing either.
TEST_F(LeftoversTest, ARunCutOffMidwayLeavesNothingBehind) {
  const std::vector<std::string> items = pictures(150);
  const std::vector<std::string> one = pictures(1, "ONE_");
  for (const Program* program : {&kLumetraAction, &kCopyToLumetra}) {
    for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
      SCOPED_TRACE(std::string(program->name) + " " + strsignal(signal));
      const std::string temporary = privateTemporary(*program);
      fs::remove_all(temporary);  // what an earlier case left must not pass for this run's staging
      auto child = ChildProcess::spawn(program->path, items);
      ASSERT_TRUE(child);
      ASSERT_TRUE(eventually([&] { return filesUnder(temporary) > 0; })) << "nothing was ever staged";
      child->kill(signal);
      const auto status = child->wait(kBoundedWait);
      ASSERT_TRUE(status);
      if (signal == SIGKILL) {
        EXPECT_TRUE(WIFSIGNALED(*status));
        // The next run sweeps what the killed one left, and leaves nothing of its own.
        EXPECT_EQ(run(*program, one), 0);
      } else {
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 128 + signal);
      }
      EXPECT_EQ(everythingUnder(temporary), std::vector<std::string>{});
      EXPECT_EQ(hiddenInDocuments(), std::vector<std::string>{});
    }
  }
}

// Interrupted while it imports, LumetraAction lets the library's group of changes under way finish
// or undo itself before it exits: right after, the library's temporary folder holds nothing of the
// run's, and the library's own check finds it sound, with no import unfinished. What another
// program has under way there stays. Half the interrupts come at a random moment of the import,
// the others just as the temporary folder holds a group's files.
TEST_F(LeftoversTest, AnInterruptedImportLeavesNothingHalfWrittenInTheLibrary) {
  constexpr int kPictures = 120;
  const std::vector<std::string> items = pictures(kPictures);
  const std::string directory = library.library()->directory();
  const std::string temporary = directory + "/.tmp";
  // Another program with the library open, in the middle of a copy of its own.
  platform::NSErrorPtr error;
  const auto other = platform::PhotoLibraryStore::open(directory, &error);
  ASSERT_TRUE(other);
  const std::string othersCopy = temporary + "/0F0F0F0F-0000-4000-8000-000000000000.part";
  std::ofstream(othersCopy) << "another program's copy under way";
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 6; ++round) {
    const bool whileGrouping = round % 2 == 1;
    SCOPED_TRACE(std::to_string(round) +
                 (whileGrouping ? " as a group is placed" : " at a random moment"));
    // A moment of the import: once this many more pictures are in the library.
    const size_t before = filesUnder(directory + "/originals");
    const size_t moment = before + std::uniform_int_distribution<size_t>(1, kPictures - 8)(random);
    auto child = ChildProcess::spawn(kLumetraAction.path, items);
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] {
      return filesUnder(directory + "/originals") >= moment &&
             (!whileGrouping || filesUnder(temporary) > 1);
    })) << "the import never got there";
    child->kill(SIGINT);
    const auto status = child->wait(kBoundedWait);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGINT);
    EXPECT_EQ(everythingUnder(temporary), std::vector<std::string>{othersCopy});
    const auto checked = ChildProcess::run(
        std::string(LUMETRA_BINARY_DIR) + "/tools/lumetra-photos/lumetra-photos", {"check"});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output << checked.error;
    EXPECT_EQ(checked.output.find("has not finished"), std::string::npos) << checked.output;
    EXPECT_EQ(other->assets().size(), filesUnder(directory + "/originals"));
    if (HasFailure())
      break;
  }
}

// Closing the window, or Escape in it, is the user's Ctrl-C: the run ends with the interrupt's
// status, taking what it staged with it and leaving nothing half-written in the shared folder.
TEST_F(LeftoversTest, ClosingTheWindowMidwayEndsTheRunAsAnInterrupt) {
  const auto* display = platform::testing::XvfbDisplay::shared();
  ASSERT_TRUE(display) << "no virtual display";
  const std::vector<std::string> items = pictures(150);
  for (const Program* program : {&kLumetraAction, &kCopyToLumetra}) {
    for (const bool escape : {false, true}) {
      SCOPED_TRACE(std::string(program->name) + (escape ? " Escape" : " closed"));
      const std::string temporary = privateTemporary(*program);
      fs::remove_all(temporary);
      std::vector<std::string> arguments = {"--window"};
      arguments.insert(arguments.end(), items.begin(), items.end());
      auto child = ChildProcess::spawn(program->path, arguments);
      ASSERT_TRUE(child);
      ASSERT_TRUE(eventually([&] { return !display->windowFrames(program->windowTitle).empty(); }))
          << "no window appeared";
      ASSERT_TRUE(eventually([&] { return filesUnder(temporary) > 0; }))
          << "nothing was ever staged";
      if (escape) {
        ASSERT_TRUE(display->focusWindow(program->windowTitle));
        ASSERT_TRUE(display->pressKey("Escape"));
      } else {
        ASSERT_TRUE(display->askToClose(program->windowTitle));
      }
      const auto status = child->wait(kBoundedWait);
      ASSERT_TRUE(status);
      ASSERT_TRUE(WIFEXITED(*status));
      EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGINT);
      EXPECT_EQ(everythingUnder(temporary), std::vector<std::string>{});
      EXPECT_EQ(hiddenInDocuments(), std::vector<std::string>{});
    }
  }
}

// A display that goes away under the window (the X server ended, the session lost) ends the run as
// an interrupt does, with a word on standard error: nothing it staged is left behind.
TEST_F(LeftoversTest, LosingTheDisplayMidwayEndsTheRunAndLeavesNothing) {
  auto* display = platform::testing::XvfbDisplay::shared();
  ASSERT_TRUE(display) << "no virtual display";
  const std::string temporary = privateTemporary(kCopyToLumetra);
  const std::string errors = library.folder().file("errors.txt");
  const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(errorFile, 0);
  std::vector<std::string> arguments = {"--window"};
  for (const std::string& item : pictures(150))
    arguments.push_back(item);
  auto child = ChildProcess::spawn(kCopyToLumetra.path, arguments, {-1, -1, errorFile});
  ::close(errorFile);
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] {
    return !display->windowFrames(kCopyToLumetra.windowTitle).empty();
  })) << "no window appeared";
  ASSERT_TRUE(eventually([&] { return filesUnder(temporary) > 0; })) << "nothing was ever staged";
  display->stopServer();
  const auto status = child->wait(kBoundedWait);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  std::ifstream told(errors);
  const std::string text((std::istreambuf_iterator<char>(told)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("the connection to the display was lost"), std::string::npos) << text;
  EXPECT_EQ(everythingUnder(temporary), std::vector<std::string>{});
  EXPECT_EQ(hiddenInDocuments(), std::vector<std::string>{});
}

// Interrupted while a link's picture is being fetched from a server that never answers, a run
// cancels the transfer and ends, leaving neither the staging folder nor the partial download.
TEST_F(LeftoversTest, AnInterruptDuringADownloadCancelsItAndLeavesNothing) {
  auto authority = platform::testing::TestCertificateAuthority::make();
  ASSERT_TRUE(authority) << "no openssl tool";
  platform::testing::LoopbackServer::Answer stalled;
  stalled.silent = true;
  auto server = platform::testing::LoopbackServer::start({{"/stalled.jpg", stalled}},
                                                         authority->issue({"127.0.0.1"}));
  ASSERT_TRUE(server) << "no python3";
  environment.set("SSL_CERT_FILE", authority->certificateFile());
  const std::string temporary = privateTemporary(kCopyToLumetra);
  auto child = ChildProcess::spawn(kCopyToLumetra.path, {server->url("/stalled.jpg")});
  ASSERT_TRUE(child);
  ASSERT_EQ(server->waitForRequests(1).size(), 1u);
  EXPECT_GT(filesUnder(temporary), 0u);  // the download's file, made before the request went out
  child->kill(SIGINT);
  // The transfer's own timeout is minutes away: only its cancellation ends the run this soon.
  const auto status = child->wait(kBoundedWait);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGINT);
  EXPECT_EQ(everythingUnder(temporary), std::vector<std::string>{});
}

// A copy killed half-way leaves its hidden file in the folder shared with the editor; the next run
// removes it, but never the hidden file of a copy still under way in another run.
TEST_F(LeftoversTest, HalfWrittenCopiesOfRunsThatAreGoneAreSwept) {
  fs::create_directories(documents());
  const std::string abandoned = documents() + "/.copying-ABANDONED";
  const std::string underWay = documents() + "/.copying-UNDER-WAY";
  std::ofstream(abandoned) << "half a copy";
  std::ofstream(underWay) << "a copy being written";
  const int held = ::open(underWay.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string mine = documents() + "/.mine";  // not ours to judge
  std::ofstream(mine) << "the user's";

  EXPECT_EQ(run(kCopyToLumetra, pictures(1)), 0);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(underWay));
  EXPECT_TRUE(fs::exists(mine));
  ::close(held);
}

// A private temporary folder that cannot be trusted is neither used nor swept: nothing is staged,
// nothing of the user's is passed on in place of a staged copy, and nothing in it is removed.
TEST_F(LeftoversTest, ARefusedTemporaryFolderStagesNothingAndRemovesNothing) {
  const std::string users = library.folder().file("users-folder");
  fs::create_directories(users + "/0A1B2C3D-0000-4000-8000-000000000000");
  std::ofstream(users + "/stdin-0A1B2C3D") << "the user's";
  std::ofstream(users + "/0A1B2C3D-0000-4000-8000-000000000000/photo.jpg") << "the user's";
  const auto before = everythingUnder(users);
  const std::vector<std::string> item = pictures(1);
  fs::create_directory_symlink(users, privateTemporary(kCopyToLumetra));

  run(kCopyToLumetra, item);
  EXPECT_EQ(everythingUnder(users), before);
  EXPECT_TRUE(fs::exists(item[0]));
  EXPECT_EQ(filesUnder(documents()), 0u);  // the original was not copied as if staged
}

}  // namespace
