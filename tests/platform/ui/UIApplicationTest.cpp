/*
 * Checks how the application's openURL turns what an opener reports into the one Boolean its
 * completion gets. The answer arrives through the task environment and not inside the call, so the
 * tests start an opening and then run the environment until the completion has run.
 * RecordingURLOpener supplies an exit status and keeps the URLs it was given, while HeldURLOpener
 * puts the moment of the answer in the test's hands. The application object is shared between
 * tests, so a replaced opener is put back afterwards.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/URLOpener.h"

namespace {

using namespace std::chrono_literals;
using platform::NSURL;
using platform::UIApplication;
using platform::URLOpener;

// The completion writes to a local of this function through a reference, so the wait has to come
// before the return.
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
  // A new recording opener is made for each status, so the list compared below holds just that
  // round's URL.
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
  // Copied into a string before setenv changes the variable, because the pointer from getenv may
  // not outlive that change.
  const std::string savedPath = saved ? saved : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(openAndWait(env, "lumetra://view-in-files"), false);
  setenv("PATH", savedPath.c_str(), 1);
}

TEST(UIApplicationTest, ShellSyntaxInTheURLIsNeverRun) {
  platform::testing::TaskEnvironment env;
  platform::testing::RecordingURLOpener opener(0);
  // A shell would see a command substitution, a separator and quotes here; the recorded URL must
  // still equal this text character for character.
  const std::string url = "lumetra://edit?assetID=/tmp/$(touch%20/tmp/pwned);'x'";
  EXPECT_EQ(openAndWait(env, url), true);
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{url});
}

// An opener that answers only when the test says so, like one whose handler keeps running.
class HeldURLOpener final : public URLOpener {
 public:
  StopWaiting open(const std::string& url, Completion completion) override {
    // Kept instead of called, so the opening stays pending until answer() or the returned function
    // runs.
    m_completion = std::move(completion);
    // The returned function uses this object, so the opener must outlive it. It counts calls even
    // when there is no completion left to answer.
    return [this] {
      ++stops;
      if (m_completion)
        std::move(m_completion)(std::nullopt);
    };
  }
  void answer(bool opened) { std::move(m_completion)(opened); }
  int stops = 0;

 private:
  Completion m_completion;
};

TEST(UIApplicationTest, AnOpenerStillRunningAfterThePatienceCountsAsOpened) {
  platform::testing::TaskEnvironment env;
  auto application = UIApplication::sharedApplication();
  const struct {
    const char* name;
    std::optional<platform::Duration> answeredAfter;  // nothing: it never answers
    bool opened;
    // Virtual time from openURL to the completion: the whole patience when nothing is answered,
    // one millisecond less when the refusal comes just before it ends.
    platform::Duration decidedAfter;
  } cases[] = {
      {"hangs", std::nullopt, true, UIApplication::kOpenerPatience},
      {"refuses just in time", UIApplication::kOpenerPatience - 1ms, false,
       UIApplication::kOpenerPatience - 1ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opener = std::make_shared<HeldURLOpener>();
    // The setter hands back the opener it replaces, which is restored at the end of the round.
    const auto previous = application->setURLOpener(opener);
    int answers = 0;
    std::optional<bool> opened;
    const platform::Duration start = env.elapsed();
    application->openURL(*NSURL::URLWithString("lumetra://view-in-files"),
                         platform::Value(platform::ValueDictionary{}), [&](bool result) {
                           ++answers;
                           opened = result;
                         });
    if (c.answeredAfter) {
      env.fastForwardBy(*c.answeredAfter);
      opener->answer(c.opened);
    }
    // With no answer given, this wait is what moves the virtual clock on to the end of the
    // patience.
    env.runUntil([&] { return opened.has_value(); });
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(env.elapsed() - start, c.decidedAfter);
    EXPECT_EQ(application->pendingURLOpenings(), 0);
    // The patience running out later changes nothing, and an opener still running is left alone.
    env.fastForwardBy(UIApplication::kOpenerPatience);
    EXPECT_EQ(answers, 1);
    // One stop in both rows, so the wait is also stopped once when the opener has answered by
    // itself.
    EXPECT_EQ(opener->stops, 1);
    application->setURLOpener(previous);
  }
}

}  // namespace
