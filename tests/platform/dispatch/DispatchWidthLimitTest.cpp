#include "platform/dispatch/DispatchWidthLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "platform/testing/TaskEnvironment.h"

namespace {

using namespace std::chrono_literals;

// Items that hold their place until the test lets each one go: what runs at once is then exactly
// what the limit lets through, whatever the pool does.
TEST(DispatchWidthLimitTest, RunsAtMostItsWidthAtOnceInTheOrderPosted) {
  platform::testing::TaskEnvironment env;
  constexpr int kItems = 6;
  platform::DispatchWidthLimit limit(2);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> started;
  std::vector<bool> released(kItems, false);
  int running = 0, mostAtOnce = 0;
  for (int i = 0; i < kItems; ++i) {
    limit.async([&, i] {
      std::unique_lock guard(lock);
      started.push_back(i);
      mostAtOnce = std::max(mostAtOnce, ++running);
      changed.notify_all();
      changed.wait_for(guard, 60s, [&] { return released[static_cast<size_t>(i)]; });
      --running;
    });
  }
  for (int i = 0; i < kItems; ++i) {
    std::unique_lock guard(lock);
    const size_t expected = static_cast<size_t>(std::min(i + 2, kItems));
    ASSERT_TRUE(changed.wait_for(guard, 60s, [&] { return started.size() == expected; })) << i;
    released[static_cast<size_t>(i)] = true;
    changed.notify_all();
  }
  env.runUntilIdle();  // an item still waiting counts as pending work, so this waits for the last
  // The first two start together, in either order; each later one as a place is left.
  ASSERT_EQ(started.size(), 6u);
  EXPECT_EQ(std::set<int>(started.begin(), started.begin() + 2), (std::set<int>{0, 1}));
  EXPECT_EQ(std::vector<int>(started.begin() + 2, started.end()), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(mostAtOnce, 2);
  EXPECT_EQ(running, 0);
}

}  // namespace
