#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Dispatcher.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/ui/render/GLibMainLoopDriver.h"

using namespace std::chrono_literals;
using platform::DispatchQueue;

namespace {

class GLibMainLoopDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Dispatcher::shared().setMainLoopDriver(std::make_shared<platform::GLibMainLoopDriver>());
  }
  void TearDown() override { platform::Dispatcher::shared().setMainLoopDriver(nullptr); }

  platform::testing::TaskEnvironment env;
};

TEST_F(GLibMainLoopDriverTest, GLibSourcesRunWhileTheMainQueueWaitsAndPostsEndTheWait) {
  // The pool's item can only finish once GLib has run on the main thread, and its answer must
  // wake the main thread out of GLib's wait: either loop starving the other hangs this test.
  std::atomic<bool> glibRan = false;
  g_idle_add_once([](gpointer flag) { static_cast<std::atomic<bool>*>(flag)->store(true); },
                  &glibRan);
  bool answered = false;
  DispatchQueue::global()->async([&] {
    while (!glibRan.load())
      std::this_thread::yield();
    DispatchQueue::main()->async([&] { answered = true; });
  });
  EXPECT_TRUE(env.runUntil([&] { return answered; }));
}

TEST_F(GLibMainLoopDriverTest, MainQueueKeepsItsOrderAndItsVirtualClock) {
  std::vector<int> order;
  DispatchQueue::main()->asyncAfter(2s, [&] { order.push_back(3); });
  DispatchQueue::main()->async([&] {
    order.push_back(1);
    DispatchQueue::main()->async([&] { order.push_back(2); });
  });
  EXPECT_TRUE(env.runUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(env.elapsed(), 2s);
}

TEST_F(GLibMainLoopDriverTest, GLibEventsAreHandledBetweenMainItems) {
  // A main queue that never empties still lets the window's events through.
  std::atomic<bool> glibRan = false;
  g_idle_add_once([](gpointer flag) { static_cast<std::atomic<bool>*>(flag)->store(true); },
                  &glibRan);
  int turns = 0;
  std::function<void()> spin = [&] {
    ++turns;
    if (!glibRan.load() && turns < 1000)
      DispatchQueue::main()->async(spin);
  };
  DispatchQueue::main()->async(spin);
  env.runUntilIdle();
  EXPECT_TRUE(glibRan.load());
  EXPECT_LT(turns, 1000);
}

}  // namespace
