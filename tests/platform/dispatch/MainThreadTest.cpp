/*
 * Checks which thread and queue count as the main ones, and that state bound to the main thread
 * stops the process when another thread touches it. The first test asks from the test's own
 * thread, from a plain thread and from inside a serial queue's item; the second runs each
 * forbidden touch in a death test's child process.
 */
#include "platform/dispatch/MainThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"

using platform::DispatchQueue;

namespace {

TEST(MainThreadTest, TheMainQueueIsCurrentOnTheMainThreadAloneBeforeItsLoopRuns) {
  platform::testing::TaskEnvironment env;
  EXPECT_TRUE(platform::isMainThread());
  EXPECT_TRUE(DispatchQueue::main()->isCurrent());

  bool elsewhereMain = true, elsewhereMainQueue = true;
  std::thread([&] {
    elsewhereMain = platform::isMainThread();
    elsewhereMainQueue = DispatchQueue::main()->isCurrent();
  }).join();
  EXPECT_FALSE(elsewhereMain);
  EXPECT_FALSE(elsewhereMainQueue);

  // While the main thread runs another queue's item, that queue is the current one.
  auto queue = DispatchQueue::createSerial("q");
  bool mainQueueInItem = true, queueInItem = false;
  queue->sync([&] {
    mainQueueInItem = DispatchQueue::main()->isCurrent();
    queueInItem = queue->isCurrent();
  });
  EXPECT_FALSE(mainQueueInItem);
  EXPECT_TRUE(queueInItem);
}

TEST(MainThreadDeathTest, MainQueueStateTouchedFromAnotherThreadStopsTheProcess) {
  // This style runs the test binary afresh for the child instead of carrying on from a bare fork,
  // which matters once a process may have several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    std::function<void()> touch;
  } cases[] = {
      {"the extension context",
       [] { (void)platform::NSExtensionContext(platform::NSExtensionContext::Items{}).isRequestCompleted(); }},
      {"a view", [] { platform::UILabel().setText("changed"); }},
      {"the application object", [] { platform::UIApplication::sharedApplication()->setNeedsDisplay(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The thread is started inside the statement, so it exists only in the child. The child's
    // error output must mention isMainThread, so a crash for another reason does not pass.
    EXPECT_DEATH(std::thread(c.touch).join(), "isMainThread");
  }
}

}  // namespace
