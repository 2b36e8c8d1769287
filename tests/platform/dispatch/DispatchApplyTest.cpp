#include "platform/dispatch/DispatchApply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(DispatchApplyTest, RunsEachIterationOnceWhateverTheWidth) {
  struct Case {
    size_t iterations;
    size_t width;
  };
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{7, 1}, Case{100, 2}, Case{3, 8}}) {
    std::vector<std::atomic<int>> calls(c.iterations);
    platform::DispatchApply::apply(c.iterations, c.width, [&](size_t i) { ++calls[i]; });
    for (size_t i = 0; i < c.iterations; ++i)
      EXPECT_EQ(calls[i].load(), 1) << c.iterations << " by " << c.width << ", iteration " << i;
  }
}

TEST(DispatchApplyTest, IterationsRunAtTheSameTime) {
  // Each of the two iterations waits, boundedly, for the other to have started: they can only
  // both see the other if they run at once.
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  std::atomic<int> sawTheOther{0};
  platform::DispatchApply::apply(2, 2, [&](size_t) {
    std::unique_lock<std::mutex> guard(lock);
    ++started;
    changed.notify_all();
    if (changed.wait_for(guard, 60s, [&] { return started == 2; }))
      ++sawTheOther;
  });
  EXPECT_EQ(sawTheOther.load(), 2);
}

}  // namespace
