/*
 * Checks that a group's wait() answers false when its time runs out and true once the work entered
 * has left.
 */
#include "platform/dispatch/DispatchGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(DispatchGroupTest, WaitsForWorkOnOtherThreadsAndGivesUpAfterItsBound) {
  platform::DispatchGroup group;
  EXPECT_TRUE(group.wait(0s));  // nothing under way

  std::latch release(1);
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    // Entered before the thread starts, so the wait below cannot find the group empty.
    group.enter();
    workers.emplace_back([&] {
      release.wait();
      ++finished;
      group.leave();
    });
  }
  EXPECT_FALSE(group.wait(0s));  // held: the bound passes
  release.count_down();
  // Each worker counts before it leaves, so a true answer guarantees all four.
  EXPECT_TRUE(group.wait(60s));
  EXPECT_EQ(finished.load(), 4);
  for (auto& worker : workers)
    worker.join();
}

}  // namespace
