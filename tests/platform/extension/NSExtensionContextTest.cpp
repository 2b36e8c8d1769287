#include "platform/extension/NSExtensionContext.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/dispatch/MainThread.h"
#include "platform/testing/TaskEnvironment.h"

using platform::NSExtensionContext;

namespace {

TEST(NSExtensionContextTest, EndedFromAnotherThreadTheRequestEndsOnTheMainQueue) {
  platform::testing::TaskEnvironment env;
  auto context = std::make_shared<NSExtensionContext>(NSExtensionContext::Items{});
  std::optional<bool> endedNow;
  bool completionOnMainThread = false;
  std::thread([&] {
    context->completeRequestReturningItems({}, [&](bool ended) {
      endedNow = ended;
      completionOnMainThread = platform::isMainThread();
    });
  }).join();
  // The main queue reads the request's state between any two items: the other thread never
  // writes it.
  EXPECT_FALSE(context->isRequestCompleted());
  env.runUntilIdle();
  EXPECT_TRUE(context->isRequestCompleted());
  EXPECT_EQ(endedNow, true);
  EXPECT_TRUE(completionOnMainThread);

  // A request ends only once.
  endedNow.reset();
  context->completeRequestReturningItems({}, [&](bool ended) { endedNow = ended; });
  env.runUntilIdle();
  EXPECT_EQ(endedNow, false);
}

}  // namespace
