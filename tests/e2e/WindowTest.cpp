#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/ProductConstants.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestPictures.h"
#include "platform/testing/XvfbDisplay.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::eventually;
using platform::testing::XvfbDisplay;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kBoundedWait = 120s;
// Longer than the run's own wind-down by far: a dialog still up after this waits for its answer.
constexpr auto kOutlasts = 2s;

struct Program {
  const char* name;
  std::string path;
  const char* windowTitle;  // the name of its desktop entry
};
const Program kLumetraAction{"LumetraAction", std::string(LUMETRA_BINARY_DIR) + "/action/LumetraAction",
                             "Send to Lumetra"};
const Program kCopyToLumetra{"CopyToLumetra", std::string(LUMETRA_BINARY_DIR) + "/share/CopyToLumetra",
                             "Copy to Lumetra"};

std::optional<int> exitStatus(std::optional<int> status) {
  if (!status || !WIFEXITED(*status))
    return std::nullopt;
  return WEXITSTATUS(*status);
}

// Both programs as a file manager starts them, in a window on a virtual display, with every place
// they write in a temporary folder and a recording opener.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    for (const char* place : {"cache", "config", "tmp", "pictures"})
      fs::create_directories(library.folder().file(place));
    environment.set("XDG_CACHE_HOME", library.folder().file("cache"))
        .set("XDG_CONFIG_HOME", library.folder().file("config"))
        .set("TMPDIR", library.folder().file("tmp"))
        .set("LANGUAGE", "en");
  }
  void SetUp() override {
    display = XvfbDisplay::shared();
    ASSERT_NE(display, nullptr) << "no virtual display";
  }

  void grantAccess() {
    library.setAuthorizationStatus(std::string(lumetra::kLumetraActionBundleIdentifier),
                                   platform::PHAuthorizationStatusAuthorized);
  }
  std::string picture(const std::string& name) {
    const std::string path = library.folder().file("pictures/" + name);
    EXPECT_TRUE(platform::testing::TestPictures::writeJPEG(path, 320, 240, 7));
    return path;
  }
  std::string textFile(const std::string& name) {
    const std::string path = library.folder().file("pictures/" + name);
    std::ofstream(path) << "a shopping list, not a picture\n";
    return path;
  }
  // Starts `program` with a window, whatever the test's own terminal.
  std::optional<ChildProcess> start(const Program& program, const std::vector<std::string>& items) {
    std::vector<std::string> arguments = {"--window"};
    arguments.insert(arguments.end(), items.begin(), items.end());
    return ChildProcess::spawn(program.path, arguments);
  }
  // The program's window with one dialog over it.
  bool showsADialog(const Program& program) const {
    return eventually([&] { return display->windowFrames(program.windowTitle).size() == 2; }, kBoundedWait);
  }
  bool answerWithReturn(const Program& program) const {
    return display->focusWindow(program.windowTitle) && display->pressKey("Return");
  }

  platform::testing::TemporaryPhotoLibrary library;
  platform::testing::ScopedEnvironment environment;
  platform::testing::RecordingURLOpener opener;
  XvfbDisplay* display = nullptr;
};

// A file manager's user sees no standard error: what was not shared, and why, is a dialog at the
// end of the run, which waits for its answer; the exit status stays what it says on a terminal.
TEST_F(WindowTest, WhatWasNotSharedIsADialogBeforeTheWindowCloses) {
  grantAccess();
  const struct {
    const Program* program;
    std::vector<std::string> items;
    int status;
  } cases[] = {
      {&kLumetraAction, {picture("good.jpg"), library.folder().file("pictures/missing.jpg"), textFile("notes.txt")}, 1},
      {&kCopyToLumetra, {picture("good.jpg"), library.folder().file("pictures/missing.jpg"), textFile("notes.txt")}, 1},
      // Nothing to share at all: the window does not just flash and go.
      {&kLumetraAction, {textFile("notes.txt")}, 2},
      {&kCopyToLumetra, {textFile("notes.txt")}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program->name) + " " + std::to_string(c.items.size()));
    auto child = start(*c.program, c.items);
    ASSERT_TRUE(child);
    ASSERT_TRUE(showsADialog(*c.program)) << "no dialog told what was not shared";
    EXPECT_FALSE(child->wait(kOutlasts)) << "the run ended under its dialog";
    ASSERT_TRUE(answerWithReturn(*c.program));
    EXPECT_EQ(exitStatus(child->wait(kBoundedWait)), c.status);
  }
}

// An import that fails mid-run is an error dialog the run waits for, while it goes on; the end
// of the run still opens the editor on what was shared and tells, in one dialog, what was not.
TEST_F(WindowTest, AFailedImportWaitsForItsAlertAndTheRunStillEnds) {
  grantAccess();
  // This system cannot decode HEIF pictures, so the photo library cannot take this one.
  environment.set("LUMETRA_MISSING_LIBRARIES", "libheif.so.1");
  const std::string heic = library.folder().file("pictures/photo.heic");
  fs::copy_file(std::string(LUMETRA_SOURCE_DIR) + "/tests/fixtures/imageio/quadrants-exif6.heic", heic);
  auto child = start(kLumetraAction, {picture("good.jpg"), heic});
  ASSERT_TRUE(child);
  ASSERT_TRUE(showsADialog(kLumetraAction)) << "the failed import was not told";
  EXPECT_FALSE(child->wait(kOutlasts)) << "the run ended under the failed import's alert";
  ASSERT_TRUE(answerWithReturn(kLumetraAction));
  // Then the run ends on the dialog that lists what was not shared.
  ASSERT_TRUE(eventually([&] { return display->windowFrames(kLumetraAction.windowTitle).size() != 2; },
                         kBoundedWait));
  ASSERT_TRUE(showsADialog(kLumetraAction)) << "nothing listed what was not shared";
  ASSERT_TRUE(answerWithReturn(kLumetraAction));
  EXPECT_EQ(exitStatus(child->wait(kBoundedWait)), 1);
  ASSERT_EQ(opener.openedURLs().size(), 1u) << "the editor is opened on the picture that was shared";
  EXPECT_EQ(opener.openedURLs()[0].rfind("lumetra://edit?assetID=", 0), 0u);
}

// Once every item is done, closing the window puts it away and the run ends as it would have: the
// editor is still opened, and the status is not an interrupt's.
TEST_F(WindowTest, ClosingTheWindowAfterTheWorkIsDoneLetsTheRunEnd) {
  grantAccess();
  const std::string documents =
      library.folder().file("data/Lumetra/Group/" + std::string(lumetra::kAppGroupIdentifier) + "/Documents/good.jpg");
  for (const Program* program : {&kLumetraAction, &kCopyToLumetra}) {
    SCOPED_TRACE(program->name);
    auto child = start(*program, {picture("good.jpg")});
    ASSERT_TRUE(child);
    // The picture is in place: the run has counted it moments later and waits to open the
    // editor, seconds after. From outside, only the place shows it, so the close comes a moment
    // after that, well inside the wait.
    auto shared = [&] {
      return program == &kCopyToLumetra ? fs::exists(documents) : !library.store()->assets().empty();
    };
    ASSERT_TRUE(eventually(shared, kBoundedWait)) << "the picture was never shared";
    const auto sharedAt = std::chrono::steady_clock::now();
    eventually([&] { return std::chrono::steady_clock::now() - sharedAt > 1s; }, 2s);
    ASSERT_FALSE(child->wait(0ms)) << "the run ended before the window was closed";
    ASSERT_TRUE(display->askToClose(program->windowTitle));
    EXPECT_TRUE(eventually([&] { return display->windowFrames(program->windowTitle).empty(); }, kBoundedWait))
        << "the window stayed";
    EXPECT_EQ(exitStatus(child->wait(kBoundedWait)), 0);
  }
  ASSERT_EQ(opener.openedURLs().size(), 2u) << "the editor is opened on what was shared";
  EXPECT_EQ(opener.openedURLs()[1].rfind("lumetra://edit-in-files?assetID=", 0), 0u);
}

// Leaving the photo-library question (Escape, or closing its dialog) keeps no answer: the run ends
// without access, says how to grant it, and the next run asks again.
TEST_F(WindowTest, LeavingTheAccessQuestionKeepsNoAnswer) {
  const std::string photo = picture("good.jpg");
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "closed");
    auto child = start(kLumetraAction, {photo});
    ASSERT_TRUE(child);
    ASSERT_TRUE(showsADialog(kLumetraAction)) << "the question was not asked";
    if (escape) {
      ASSERT_TRUE(display->focusWindow(kLumetraAction.windowTitle));
      ASSERT_TRUE(display->pressKey("Escape"));
    } else {
      ASSERT_TRUE(display->askToClose(kLumetraAction.windowTitle));
    }
    // Then the end of the run tells that nothing was shared, and how to allow access.
    ASSERT_TRUE(eventually([&] { return display->windowFrames(kLumetraAction.windowTitle).size() != 2; },
                           kBoundedWait));
    ASSERT_TRUE(showsADialog(kLumetraAction)) << "nothing told the user why nothing was shared";
    ASSERT_TRUE(answerWithReturn(kLumetraAction));
    EXPECT_EQ(exitStatus(child->wait(kBoundedWait)), 3);
    EXPECT_EQ(library.store()->authorizationStatus(std::string(lumetra::kLumetraActionBundleIdentifier)),
              platform::PHAuthorizationStatusNotDetermined);
  }
  EXPECT_TRUE(opener.openedURLs().empty());
}

}  // namespace
