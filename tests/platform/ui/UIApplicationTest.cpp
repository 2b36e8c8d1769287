#include <gtest/gtest.h>

#include <optional>

#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/ui/UIApplication.h"

namespace {

using platform::NSURL;
using platform::UIApplication;

std::optional<bool> openAndWait(platform::testing::TaskEnvironment& env, const std::string& text) {
  std::optional<bool> opened;
  UIApplication::sharedApplication()->openURL(*NSURL::URLWithString(text),
                                              platform::Value(platform::ValueDictionary{}),
                                              [&](bool result) { opened = result; });
  EXPECT_FALSE(opened.has_value());  // never answers inline
  env.runUntil([&] { return opened.has_value(); });
  return opened;
}

TEST(UIApplicationTest, OpenerExitStatusDecidesWhetherTheURLWasOpened) {
  platform::testing::TaskEnvironment env;
  struct Case {
    int exitStatus;
    bool opened;
  };
  for (const Case& c : {Case{0, true}, Case{3, false}, Case{4, false}}) {
    platform::testing::RecordingURLOpener opener(c.exitStatus);
    const std::string url = "lumetra://edit?assetID=A%20B/C&x";
    EXPECT_EQ(openAndWait(env, url), c.opened) << c.exitStatus;
    // The URL reaches the opener as one argument, exactly as given: no shell splits or expands it.
    EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{url});
  }
  EXPECT_EQ(UIApplication::sharedApplication()->pendingURLOpenings(), 0);
}

TEST(UIApplicationTest, MissingOpenerMeansNotOpened) {
  platform::testing::TaskEnvironment env;
  const char* saved = getenv("PATH");
  const std::string savedPath = saved ? saved : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(openAndWait(env, "lumetra://view-in-files"), false);
  setenv("PATH", savedPath.c_str(), 1);
}

TEST(UIApplicationTest, ShellSyntaxInTheURLIsNeverRun) {
  platform::testing::TaskEnvironment env;
  platform::testing::RecordingURLOpener opener(0);
  const std::string url = "lumetra://edit?assetID=/tmp/$(touch%20/tmp/pwned);'x'";
  EXPECT_EQ(openAndWait(env, url), true);
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{url});
}

}  // namespace
