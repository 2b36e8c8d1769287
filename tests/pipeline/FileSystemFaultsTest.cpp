/*
 * Runs a whole share of one JPEG while a single file-system operation fails, then compares what
 * the user is told, the exit status, and what is left on disk and in the photo library. A table
 * lists the faults. For each row a fresh faulting file manager is installed before run() builds
 * the bundle, attachment, controller and window and pumps tasks until the request completes. The
 * rows share one fixture, so the loop empties the folders and the log in between and measures the
 * library by its growth.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "action/ActionViewController.h"
#include "common/ProductConstants.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/PictureFileItemProvider.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/FaultingFileManager.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/RecordingPresentationHost.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedFileManager.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestPictures.h"
#include "platform/types/UTType.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "share/ShareViewController.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using Operation = platform::testing::FaultingFileManager::Operation;
namespace fs = std::filesystem;

enum class Program { CopyToLumetra, LumetraAction };

std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  std::error_code absent;
  // With an error code the iterator does not throw on a missing folder but starts at its end, so a
  // folder that was never made and an empty one both give the empty set.
  for (const auto& entry : fs::directory_iterator(folder, absent))
    names.insert(entry.path().filename().string());
  return names;
}

// One picture shared with a program whose file system fails once, as a user would meet it.
class FileSystemFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All three variables point into the library's temporary folder, so what a run writes to its
    // temporary, cache and configuration folders stays within the test.
    for (const char* variable : {"TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      fs::create_directories(library.folder().file(variable));
      environment.set(variable, library.folder().file(variable));
    }
    application->setPresentationHost(host);
  }
  void TearDown() override {
    // Queued tasks run first, while the window and host they may use are still set. The
    // application object is shared by the process, so both are then taken off it.
    env.runUntilIdle();
    application->setKeyWindow(nullptr);
    application->setPresentationHost(nullptr);
    NSBundle::setMainBundle(m_savedBundle);
  }

  // Runs `program` on a.jpg to its end, answering every alert with its first action.
  void run(Program program) {
    const std::string identifier(program == Program::CopyToLumetra ? lumetra::kCopyToLumetraBundleIdentifier
                                                                   : lumetra::kLumetraActionBundleIdentifier);
    auto bundle = std::make_shared<NSBundle>(identifier, LUMETRA_SOURCE_DIR "/resources");
    bundle->setApplicationGroupIdentifiers({std::string(lumetra::kAppGroupIdentifier)});
    const auto previous = NSBundle::setMainBundle(bundle);
    // A second run in the same test replaces a bundle that run() itself installed. Keeping the
    // first one lets TearDown() put back what was there before the test.
    if (!m_savedBundle)
      m_savedBundle = previous;
    library.setAuthorizationStatus(identifier, PHAuthorizationStatusAuthorized);
    m_staging = *UserPlaces::privateTemporaryDirectory(identifier);

    const std::string picture = library.folder().file("in/a.jpg");
    fs::create_directories(library.folder().file("in"));
    // A failed ASSERT returns from run() alone, which is why the caller checks HasFatalFailure()
    // before it looks at the results.
    ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(picture, 64, 48, 1));
    auto attachment = std::make_shared<PictureFileItemProvider>(NSURL::fileURLWithPath(picture),
                                                                std::string(kUTTypeJPEG));
    // This name begins the lines that itemLines() picks out, so the two must change together.
    attachment->setSuggestedName("a.jpg");
    auto item = std::make_shared<NSExtensionItem>();
    item->setAttachments({attachment});
    if (program == Program::CopyToLumetra)
      controller = std::make_shared<lumetra::ShareViewController>();
    else
      controller = std::make_shared<lumetra::ActionViewController>();
    controller->setExtensionContext(std::make_shared<NSExtensionContext>(NSExtensionContext::Items{item}));
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    application->setKeyWindow(window);
    window->setRootViewController(controller);
    controller->viewWillAppear(false);

    // The host's list of alerts only has to grow: `answered` is both the number already tapped and
    // the index of the next. After one tap it is 1, so the wait ends at a second alert or at
    // completion. Completion is looked at first, so an alert still open by then is left alone.
    size_t answered = 0;
    for (;;) {
      ASSERT_TRUE(env.runUntil([&] { return completed() || host->alerts().size() > answered; }));
      if (completed())
        break;
      const auto alert = host->alerts().at(answered++);
      alert->tapAction(alert->actions().at(0));
    }
    // The request can be complete while a URL is still being opened; waiting here keeps that work
    // out of the next row.
    ASSERT_TRUE(env.runUntil([&] { return application->pendingURLOpenings() == 0; }));
  }
  bool completed() const { return controller->extensionContext()->isRequestCompleted(); }
  // The lines that tell the user about the shared item.
  std::vector<std::string> itemLines() const {
    std::vector<std::string> told;
    for (const std::string& line : log.lines()) {
      // Searching backwards from position 0 can match only at the start, so a line that mentions
      // the name further on is not counted.
      if (line.rfind("a.jpg: ", 0) == 0)
        told.push_back(line);
    }
    return told;
  }
  std::string documents() const {
    return library.folder().file("data/Lumetra/Group/" + std::string(lumetra::kAppGroupIdentifier) + "/Documents");
  }

  // Declared first and so destroyed last: the controller and the recorders below go while the task
  // environment still exists.
  platform::testing::TaskEnvironment env;
  platform::testing::TemporaryPhotoLibrary library;
  platform::testing::ScopedEnvironment environment;
  platform::testing::RecordingLog log;
  platform::testing::RecordingURLOpener opener{0};
  std::shared_ptr<UIApplication> application = UIApplication::sharedApplication();
  std::shared_ptr<platform::testing::RecordingPresentationHost> host =
      std::make_shared<platform::testing::RecordingPresentationHost>();
  std::shared_ptr<lumetra::ShareActionViewController> controller;
  std::string m_staging;

 private:
  std::shared_ptr<NSBundle> m_savedBundle;
};

// Each row arms one fault by operation, call number and errno value, and the expected line mostly
// ends in the system's text for that value, such as EIO and "Input/output error".
TEST_F(FileSystemFaultsTest, EachFailureIsToldOnTheItemsLineAndLeavesNothingBehind) {
  struct Case {
    Program program;
    Operation operation;
    int call;  // of that operation in the run, from 1
    int code;
    // Without a value, the run must log no line at all about the item.
    std::optional<std::string> told;  // the item's line
    int exitStatus;
    std::set<std::string> shared;  // what the shared folder holds afterwards
    // Compared with the assets added during the row, since the library is not emptied between
    // rows.
    size_t assets;                 // what the photo library holds afterwards
  };
  const std::string kNoStaging =
      "a.jpg: The private folder for shared files cannot be used: cannot create temporary folder: Permission denied";
  // The call number picks the stage. For CopyToLumetra the first Move belongs to staging and the
  // second to the shared folder, where EIO ends the run with status 1, but EEXIST leads to
  // "a-1.jpg" and status 0.
  const Case cases[] = {
      // Staging, in either program: the run's folder, the attachment's folder, the copy into it.
      {Program::CopyToLumetra, Operation::TemporaryDirectory, 1, EACCES, kNoStaging, 1, {}, 0},
      {Program::LumetraAction, Operation::TemporaryDirectory, 1, EACCES, kNoStaging, 1, {}, 0},
      {Program::LumetraAction, Operation::CreateDirectory, 1, ENOSPC, "a.jpg: No space left on device", 1, {}, 0},
      {Program::CopyToLumetra, Operation::Copy, 1, EIO, "a.jpg: Input/output error", 1, {}, 0},
      {Program::LumetraAction, Operation::Copy, 1, EIO, "a.jpg: Input/output error", 1, {}, 0},
      {Program::LumetraAction, Operation::Move, 1, ENOSPC, "a.jpg: No space left on device", 1, {}, 0},
      // The copy into the shared folder: the second copy and the second move of the run.
      {Program::CopyToLumetra, Operation::Copy, 2, ENOSPC, "a.jpg: No space left on device", 1, {}, 0},
      {Program::CopyToLumetra, Operation::Move, 2, EIO, "a.jpg: Input/output error", 1, {}, 0},
      {Program::CopyToLumetra, Operation::Move, 2, EACCES, "a.jpg: Permission denied", 1, {}, 0},
      // Someone took the name at the last moment: the copy gives it up for the next free one.
      {Program::CopyToLumetra, Operation::Move, 2, EEXIST, std::nullopt, 0, {"a-1.jpg"}, 0},
      {Program::CopyToLumetra, Operation::Container, 2, EIO,
       "a.jpg: The folder shared with Lumetra cannot be found or made.", 1, {}, 0},
      // After the import: a staged file that cannot be removed still goes with the run's folder.
      {Program::LumetraAction, Operation::Remove, 1, EIO, std::nullopt, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program == Program::CopyToLumetra ? "CopyToLumetra " : "LumetraAction ") +
                 platform::testing::FaultingFileManager::name(c.operation) + " #" + std::to_string(c.call) + " " +
                 std::strerror(c.code));
    // A file left by an earlier row would show up in this row's listing and could change which
    // name is the next free one.
    fs::remove_all(library.folder().file("data/Lumetra/Group"));
    fs::remove_all(library.folder().file("TMPDIR"));
    fs::create_directories(library.folder().file("TMPDIR"));
    log.clear();
    // A new manager for each row starts its call counts afresh, so call 1 means the first of this
    // run. It is armed before it is installed, and stays installed until the iteration ends.
    auto files = std::make_shared<platform::testing::FaultingFileManager>();
    files->failOperation(c.operation, c.code, c.call);
    const platform::testing::ScopedFileManager installed(files);
    const size_t assetsBefore = library.store()->assets().size();

    run(c.program);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(files->calls(c.operation), c.call);  // the fault was met
    // The whole list is compared, so a reason told twice fails as surely as one not told.
    EXPECT_EQ(itemLines(), c.told ? std::vector<std::string>{*c.told} : std::vector<std::string>{});
    EXPECT_EQ(controller->extensionExitStatus(), c.exitStatus);
    EXPECT_EQ(entriesOf(documents()), c.shared);
    EXPECT_EQ(library.store()->assets().size() - assetsBefore, c.assets);
    EXPECT_EQ(entriesOf(m_staging), std::set<std::string>{});  // the run's staging folder is gone

    // What is left of this run is finished under its own window and file manager, before the next
    // row replaces both.
    env.runUntilIdle();
    application->setKeyWindow(nullptr);
  }
}

}  // namespace
