/*
 * Checks the main, global and serial queues together with the clock that a TaskEnvironment drives
 * for them. Each test posts work through DispatchQueue and then lets env run it, either until
 * nothing is left or across a stretch of time that is advanced rather than slept through. Results
 * land in locals captured by reference, so a test drains its work with runUntilIdle,
 * fastForwardBy, runUntil or sync before it reads them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Dispatcher.h"
#include "platform/testing/TaskEnvironment.h"

using namespace std::chrono_literals;
using platform::DispatchQueue;

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with its own environment.
  platform::testing::TaskEnvironment env;
};

TEST_F(DispatcherTest, MainQueueRunsInPostingOrderAndNeverInline) {
  std::vector<int> order;
  DispatchQueue::main()->async([&] {
    order.push_back(1);
    // Posted from inside a running item, so it has to wait for that item to return: 2 is pushed
    // before 3.
    DispatchQueue::main()->async([&] { order.push_back(3); });
    order.push_back(2);
  });
  EXPECT_TRUE(order.empty());
  env.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatcherTest, TimersFireInDeadlineOrderOnlyWhenTimePasses) {
  std::vector<int> fired;
  auto main = DispatchQueue::main();
  main->asyncAfter(200ms, [&] { fired.push_back(200); });
  main->asyncAfter(50ms, [&] { fired.push_back(50); });
  main->asyncAfter(100ms, [&] { fired.push_back(100); });
  main->asyncAfter(100ms, [&] { fired.push_back(101); });  // same deadline: setting order
  // Running until idle does not move the clock, so even the 50 ms timer stays pending.
  env.runUntilIdle();
  EXPECT_TRUE(fired.empty());
  // Stops one millisecond short of the two timers due at 100 ms; the next step lands exactly on
  // their deadline.
  env.fastForwardBy(99ms);
  EXPECT_EQ(fired, (std::vector<int>{50}));
  env.fastForwardBy(1ms);
  EXPECT_EQ(fired, (std::vector<int>{50, 100, 101}));
  // Here runUntil moves the clock itself: from 100 ms on to the last timer, and no further than
  // 200 ms once the condition holds.
  EXPECT_TRUE(env.runUntil([&] { return fired.size() == 4; }));
  EXPECT_EQ(env.elapsed(), 200ms);
}

TEST_F(DispatcherTest, TimeWaitsForPendingBackgroundWork) {
  // The timer would fire first if time could pass while the pool is still busy.
  std::vector<std::string> events;
  std::mutex mutex;
  DispatchQueue::main()->asyncAfter(10ms, [&] { events.push_back("timer"); });
  DispatchQueue::global()->async([&] {
    std::this_thread::sleep_for(20ms);  // real work on a real thread, not a system delay
    DispatchQueue::main()->async([&] { events.push_back("background"); });
  });
  env.fastForwardBy(1s);
  EXPECT_EQ(events, (std::vector<std::string>{"background", "timer"}));
}

TEST_F(DispatcherTest, SerialQueueRunsOneItemAtATimeInOrder) {
  auto queue = DispatchQueue::createSerial("test");
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  std::vector<int> order;  // touched only by the queue's items
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      const int now = ++running;
      maxRunning = std::max(maxRunning.load(), now);
      order.push_back(i);
      --running;
    });
  }
  std::vector<int> seen;
  // The sync block queues behind the 200 items, so they have all run when it returns and `order`
  // can be copied without a lock.
  queue->sync([&] { seen = order; });
  EXPECT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(seen[i], i);
  EXPECT_EQ(maxRunning.load(), 1);
  env.runUntilIdle();
}

TEST_F(DispatcherTest, SyncFromManyThreadsIsExclusive) {
  auto queue = DispatchQueue::createSerial("lock");
  int64_t counter = 0;  // guarded by the queue
  constexpr int kThreads = 8, kRounds = 500;
  std::atomic<int> finished{0};
  for (int t = 0; t < kThreads; ++t) {
    DispatchQueue::global()->async([&] {
      // The counter is a plain integer: only the exclusion between sync blocks keeps concurrent
      // increments from being lost, and 8 threads of 500 rounds must give 4000.
      for (int i = 0; i < kRounds; ++i)
        queue->sync([&] { ++counter; });
      ++finished;
    });
  }
  env.runUntilIdle();
  EXPECT_EQ(finished.load(), kThreads);
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(queue->label(), "lock");
}

TEST_F(DispatcherTest, CurrentQueueIsKnownInsideItems) {
  auto queue = DispatchQueue::createSerial("q");
  // Each flag starts at the opposite of what is expected, so an item that did not run fails the
  // checks.
  std::atomic<bool> onQueue{false}, onMain{true};
  queue->async([&] {
    onQueue = queue->isCurrent();
    onMain = DispatchQueue::main()->isCurrent();
  });
  bool mainIsCurrent = false;
  DispatchQueue::main()->async([&] { mainIsCurrent = DispatchQueue::main()->isCurrent(); });
  env.runUntilIdle();
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(onMain);
  EXPECT_TRUE(mainIsCurrent);
}

TEST_F(DispatcherTest, RunUntilReportsIdleWhenConditionCanNeverHold) {
  // With no work pending the call must return false instead of blocking.
  EXPECT_FALSE(env.runUntil([] { return false; }));
}

// A dialog another event loop shows is work on no queue: while it waits for its answer the run
// loop neither gives up nor lets time pass, and it goes on once the answer is posted.
TEST_F(DispatcherTest, WorkOutsideEveryQueueIsWaitedFor) {
  auto& dispatcher = platform::Dispatcher::shared();
  std::vector<std::string> events;
  DispatchQueue::main()->asyncAfter(10ms, [&] { events.push_back("timer"); });
  // Announced before the thread starts, so the run loop cannot find itself idle and let the timer
  // fire first.
  dispatcher.beginOutsideWork();
  std::thread person([&] {
    std::this_thread::sleep_for(20ms);  // a person answering, not a system delay
    // The answer is posted before the outside work ends; the other way round there would be a
    // moment with nothing pending, in which time could pass.
    DispatchQueue::main()->async([&] { events.push_back("answer"); });
    dispatcher.endOutsideWork();
  });
  EXPECT_TRUE(env.runUntil([&] { return events.size() == 2; }));
  person.join();
  EXPECT_EQ(events, (std::vector<std::string>{"answer", "timer"}));
}

}  // namespace
