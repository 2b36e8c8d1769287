#include "platform/ui/DesktopURLOpener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedTemporaryDirectory.h"

namespace {

constexpr auto kBoundedWait = std::chrono::seconds(30);

// An opener whose handler keeps running: the wait for it is all that ends, at once, and the
// opener is left to run.
TEST(DesktopURLOpenerTest, StoppingTheWaitAnswersAtOnceAndLeavesTheOpenerRunning) {
  platform::testing::ScopedTemporaryDirectory folder;
  const std::string hold = folder.file("hold"), script = folder.file("xdg-open");
  ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  std::ofstream(script) << "#!/bin/sh\nread line < '" << hold << "'\n";
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  platform::testing::ScopedEnvironment environment;
  environment.set("PATH", folder.path() + ":" + std::getenv("PATH"));

  std::promise<std::optional<bool>> answered;
  auto answer = answered.get_future();
  platform::DesktopURLOpener opener;
  auto stopWaiting = opener.open("lumetra://view-in-files",
                                 [&](std::optional<bool> opened) { answered.set_value(opened); });
  stopWaiting();
  ASSERT_EQ(answer.wait_for(kBoundedWait), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::nullopt);
  stopWaiting();  // once answered, nothing

  // Still there, waiting for its handler: it takes this end of the pipe and is let go.
  const int fd = ::open(hold.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
}

}  // namespace
