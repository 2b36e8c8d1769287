/*
 * Drives ShareActionViewController without a real interface: a subclass supplies plain views and
 * records completion, and a recording host collects the alerts. Work put on the main queue waits
 * until the task environment is run. The tests use this to check the state both before and after
 * runUntilIdle(), which shows what happens at once and what is deferred.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/Utilities_Common.h"
#include "pipeline/ShareActionViewController.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/testing/RecordingPresentationHost.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace {

using namespace platform;
using lumetra::ShareActionViewController;

class RecordingController : public ShareActionViewController {
 public:
  // Builds the views in code and hands each to the controller through its setter, since the tests
  // read the label, bar and mark back from there.
  void loadView() override {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 500));
    auto preview = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, 416));
    auto bar = std::make_shared<UIProgressView>();
    auto label = std::make_shared<UILabel>();
    auto mark = std::make_shared<UIImageView>();
    // The vector's type is spelled out because the four pointers have different types, and a bare
    // braced list could not be deduced.
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{preview, bar, label, mark})
      root->addSubview(view);
    setView(root);
    setImageView(preview);
    setProgressView(bar);
    setFileStatusLabel(label);
    setDoneImageView(mark);
  }
  // Keeps the label's text as it is at this moment, so a test can tell that the final status was
  // set before completion and not after it.
  void importComplete() override {
    ++completions;
    statusAtCompletion = fileStatusLabel()->text();
  }
  int completions = 0;
  std::string statusAtCompletion;
};

class ShareActionViewControllerTest : public ::testing::Test {
 protected:
  // The context is set before view() is called, because that first call loads the views and with
  // them the starting state of the run.
  void SetUp() override {
    UIApplication::sharedApplication()->setPresentationHost(host);
    controller->setExtensionContext(std::make_shared<NSExtensionContext>(items));
    controller->view();
  }
  // The application object is shared and outlives the fixture, so the host must not stay installed
  // for later tests.
  void TearDown() override { UIApplication::sharedApplication()->setPresentationHost(nullptr); }

  std::string status() const { return controller->fileStatusLabel()->text(); }
  float progress() const { return controller->progressView()->progress(); }

  // Declared first, so it exists before the controller is made and is destroyed after it.
  platform::testing::TaskEnvironment env;
  std::shared_ptr<platform::testing::RecordingPresentationHost> host =
      std::make_shared<platform::testing::RecordingPresentationHost>();
  NSExtensionContext::Items items = {std::make_shared<NSExtensionItem>(),
                                     std::make_shared<NSExtensionItem>()};
  std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
};

TEST_F(ShareActionViewControllerTest, LoadingPreparesTheRun) {
  ASSERT_TRUE(controller->importQueue());
  EXPECT_EQ(controller->importQueue()->label(), "Import Queue");
  EXPECT_EQ(controller->importQueue()->kind(), DispatchQueue::Kind::Serial);
  EXPECT_EQ(progress(), 0.0f);
  EXPECT_EQ(status(), lumetra::localizedString("Preparing"));
  EXPECT_TRUE(controller->doneImageView()->isHidden());
}

TEST_F(ShareActionViewControllerTest, ProgressShowsProcessedOfTotal) {
  struct Case {
    int64_t processed, total;
    float bar;
  };
  // 2 of 5 gives 0.4. The 0 of 0 row expects an empty bar, where a plain division would give NaN.
  for (const Case& c : {Case{0, 5, 0.0f}, Case{2, 5, 0.4f}, Case{5, 5, 1.0f}, Case{0, 0, 0.0f}}) {
    controller->updateUIWithProvidersProcessed(c.processed, c.total);
    EXPECT_EQ(progress(), c.bar) << c.processed << " of " << c.total;
    EXPECT_EQ(status(), stringWithFormat(lumetra::localizedString("File Status String Format"),
                                         c.processed, c.total));
  }
}

TEST_F(ShareActionViewControllerTest, FinishRunsOnceAfterTheCallingOperation) {
  // With 1 still outstanding nothing may be queued, so even running everything leaves the count at
  // 0.
  controller->submitFinishBlockIfDone(1);
  env.runUntilIdle();
  EXPECT_EQ(controller->completions, 0);

  DispatchQueue::main()->async([&] {
    controller->submitFinishBlockIfDone(0);
    EXPECT_EQ(controller->completions, 0);  // not before the counting operation has ended
  });
  env.runUntilIdle();
  EXPECT_EQ(controller->completions, 1);
  EXPECT_EQ(controller->statusAtCompletion, lumetra::localizedString("File Status Finished"));
}

TEST_F(ShareActionViewControllerTest, DoneAndStopReturnTheInputItemsUnchanged) {
  controller->done();
  const auto& context = controller->extensionContext();
  ASSERT_TRUE(context->isRequestCompleted());
  EXPECT_EQ(*context->returnedItems(), items);

  // The first context's request is already completed, so stop() gets a controller and context of
  // its own. The test never asks this one for its view, so stop() has to work before the views are
  // loaded.
  auto other = std::make_shared<RecordingController>();
  other->setExtensionContext(std::make_shared<NSExtensionContext>(items));
  other->stop();
  EXPECT_EQ(*other->extensionContext()->returnedItems(), items);
}

TEST_F(ShareActionViewControllerTest, ErrorAlertCompletesOnlyWhenTapped) {
  int completions = 0;
  // Joining the thread means displayError() has returned before the host is checked, so an alert
  // shown directly from the caller's thread would be caught.
  std::thread([&] {
    controller->displayError("Error", "The file is damaged", [&] { ++completions; });
  }).join();
  EXPECT_TRUE(host->alerts().empty());  // shown on the main queue, not on the caller's thread
  env.runUntilIdle();
  ASSERT_EQ(host->alerts().size(), 1u);
  const auto alert = host->alerts()[0];
  EXPECT_EQ(alert->title(), "Error");
  EXPECT_EQ(alert->message(), "The file is damaged");
  EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyle::Alert);
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0]->title(), lumetra::localizedString("OK"));
  EXPECT_EQ(alert->actions()[0]->style(), UIAlertActionStyle::Default);
  EXPECT_EQ(controller->presentedViewController(), alert);
  // An hour of the environment's time passes with no tap: the alert must not complete by itself.
  env.fastForwardBy(std::chrono::hours(1));
  EXPECT_EQ(completions, 0);

  // The second tap on the same action must not run the completion again, so the count ends at 1.
  alert->tapAction(alert->actions()[0]);
  alert->tapAction(alert->actions()[0]);
  env.runUntilIdle();
  EXPECT_EQ(completions, 1);
}

// The completion is null here, so the tap has to go through without calling it.
TEST_F(ShareActionViewControllerTest, AlertWithoutCompletionIsStillShown) {
  controller->displayError("Error", "message", nullptr);
  env.runUntilIdle();
  ASSERT_EQ(host->alerts().size(), 1u);
  host->alerts()[0]->tapAction(host->alerts()[0]->actions()[0]);
  env.runUntilIdle();
}

}  // namespace
