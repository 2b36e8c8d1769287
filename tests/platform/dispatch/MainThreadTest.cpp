#include "platform/dispatch/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/testing/TaskEnvironment.h"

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

}  // namespace
