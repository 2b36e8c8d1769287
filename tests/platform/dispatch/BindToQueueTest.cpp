/*
 * Checks that a completion bound to a queue is posted there rather than run by its caller. Both
 * tests call the bound completion, see that nothing has happened yet, and then let the
 * TaskEnvironment run the main queue.
 */
#include "platform/dispatch/BindToQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/dispatch/MainThread.h"
#include "platform/testing/TaskEnvironment.h"

using platform::DispatchQueue;
using platform::OnceCompletion;

namespace {

TEST(BindToQueueTest, RunsOnTheQueueWithTheArgumentsWhereverItIsCalledFrom) {
  platform::testing::TaskEnvironment env;
  std::optional<std::string> received;
  bool onMainThread = false;
  auto bound = platform::bindToQueue(
      DispatchQueue::main(),
      OnceCompletion<void(std::unique_ptr<std::string>, const std::string&)>(
          [&](std::unique_ptr<std::string> owned, const std::string& borrowed) {
            received = *owned + borrowed;
            onMainThread = platform::isMainThread();
          }));
  std::thread([&] {
    std::string borrowed = " and borrowed";  // gone before the completion runs
    // The second argument refers to a local of this thread, so its value has to be kept with the
    // task; join() makes sure that the local is gone before the queue runs.
    std::move(bound)(std::make_unique<std::string>("owned"), borrowed);
  }).join();
  EXPECT_FALSE(received);
  env.runUntilIdle();
  EXPECT_EQ(received, "owned and borrowed");
  EXPECT_TRUE(onMainThread);
}

TEST(BindToQueueTest, NeverRunsInlineEvenOnItsOwnQueue) {
  platform::testing::TaskEnvironment env;
  bool ran = false;
  auto bound = platform::bindToQueue(DispatchQueue::main(), OnceCompletion<void()>([&] { ran = true; }));
  std::move(bound)();  // the test's thread is the main thread, so the main queue is current
  EXPECT_FALSE(ran);
  env.runUntilIdle();
  EXPECT_TRUE(ran);
}

}  // namespace
