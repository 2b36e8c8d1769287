/*
 * Exercises the shared helpers for info messages, error alerts and bar button rectangles, and the
 * view conversion such rectangles depend on. Alerts go to a recording host installed on the shared
 * application, where tests read their titles and buttons and tap them by hand. Tapped handlers
 * wait in the task environment until it is run, so closures are checked only after that. The
 * geometry tests need no alerts and compare results with sums of frame and bounds origins.
 */
#include "common/iOS_Utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/RecordingPresentationHost.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace lumetra {
namespace {

using platform::CGRect;
using platform::CGRectMake;
using platform::NSUserDefaults;
using platform::UIAlertActionStyle;
using platform::UIAlertController;
using platform::UIAlertControllerStyle;
using platform::UIView;

// The program is LumetraAction in German, with its defaults in a temporary folder and its alerts
// recorded.
class iOS_UtilitiesTest : public ::testing::Test {
 protected:
  // The three unset variables would override LANG, and the German cancel title expected below
  // depends on it. The application object is shared by the whole process, so its previous host is
  // kept for TearDown to put back.
  void SetUp() override {
    m_environment.unset("LC_ALL").unset("LC_MESSAGES").unset("LANGUAGE").set("LANG", "de_DE.UTF-8");
    m_savedHost = platform::UIApplication::sharedApplication()->presentationHost();
    platform::UIApplication::sharedApplication()->setPresentationHost(host);
  }
  void TearDown() override {
    platform::UIApplication::sharedApplication()->setPresentationHost(m_savedHost);
  }

  const std::vector<std::shared_ptr<UIAlertController>>& alerts() const { return host->alerts(); }
  // The titles of the buttons of `alert`, each with whether it has the default style.
  static std::vector<std::pair<std::string, bool>> buttons(const UIAlertController& alert) {
    std::vector<std::pair<std::string, bool>> found;
    for (const auto& action : alert.actions())
      found.emplace_back(action->title(), action->style() == UIAlertActionStyle::Default);
    return found;
  }

  platform::testing::TaskEnvironment env;
  platform::testing::ScopedUserPlaces places;
  platform::testing::ScopedMainBundle bundle{"com.lumetra.LumetraAction",
                                             LUMETRA_SOURCE_DIR "/resources"};
  std::shared_ptr<platform::testing::RecordingPresentationHost> host =
      std::make_shared<platform::testing::RecordingPresentationHost>();
  std::shared_ptr<platform::UIViewController> vc = std::make_shared<platform::UIViewController>();

 private:
  platform::testing::ScopedEnvironment m_environment;
  std::shared_ptr<platform::UIPresentationHost> m_savedHost;
};

TEST_F(iOS_UtilitiesTest, InfoMessageShowsWhileTheCountBeforeTheCallIsBelowTheMaximum) {
  // One row makes `calls` calls, and `shown` needs an entry for each, since it is indexed by call.
  // A row with a key must also give `storedAfter`, and one with `storedBefore` must have a key,
  // because both are dereferenced. A maximum of 0 means no limit and a negative one means not at
  // all, yet the calls are still counted. With 2 stored and a maximum of 3, the first call sees 2
  // and shows, the second sees 3 and does not, and 4 is left.
  struct Case {
    const char* name;
    std::optional<std::string> key;
    int64_t maximum;
    std::optional<int64_t> storedBefore;
    int calls;
    std::vector<bool> shown;
    std::optional<int64_t> storedAfter;
  };
  const int64_t top = std::numeric_limits<int64_t>::max();
  // clang-format off
  const Case cases[] = {
      // First, so that nothing else has written the defaults yet.
      {"no key", std::nullopt, 5, std::nullopt, 6, {true, true, true, true, true, true}, std::nullopt},
      {"at most three", "tips.crop", 3, std::nullopt, 4, {true, true, true, false}, 4},
      {"no limit", "tips.export", 0, std::nullopt, 3, {true, true, true}, 3},
      {"never", "tips.never", -1, std::nullopt, 2, {false, false}, 2},
      {"never, even at the bottom", "tips.min", std::numeric_limits<int64_t>::min(), std::nullopt, 1, {false}, 1},
      {"counted before", "tips.seen", 3, 2, 2, {true, false}, 4},
      // The counter stops at the top of its range instead of wrapping to a count that shows again.
      {"counter at the top", "tips.top", 3, top, 2, {false, false}, top},
  };
  // clang-format on

  auto defaults = NSUserDefaults::standardUserDefaults();
  // The rows share one defaults store and one list of alerts. Distinct keys keep their counters
  // apart, and the size difference around each call keeps earlier rows' alerts out of the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.storedBefore)
      defaults->setInteger(*c.storedBefore, *c.key);
    for (int call = 0; call < c.calls; ++call) {
      const size_t before = alerts().size();
      iOS_Utilities::showInfoMessage("Tip", "Pinch to zoom", c.key, c.maximum, vc);
      EXPECT_EQ(alerts().size() - before, c.shown[call] ? 1u : 0u) << "call " << call + 1;
    }
    if (c.key) {
      EXPECT_EQ(defaults->objectForKey(*c.key), platform::Value::integer(*c.storedAfter));
    } else {
      // Without a key there is no counter to look up, so the absence of the whole defaults file
      // shows that nothing was stored.
      EXPECT_FALSE(std::filesystem::exists(
          places.file("XDG_CONFIG_HOME/com.lumetra.LumetraAction/com.lumetra.LumetraAction.plist")));
    }
  }
  // The counters are the program's own, not the suite shared with the editor.
  EXPECT_EQ(NSUserDefaults::initWithSuiteName("T4KQ9ZW2VN.Lumetra.sharedDefaults")
                ->objectForKey("tips.crop"),
            std::nullopt);

  // The first alert comes from the row without a key; every row passes the same title and message,
  // so one is enough to check the contents.
  const auto& shown = *alerts().front();
  EXPECT_EQ(shown.title(), "Tip");
  EXPECT_EQ(shown.message(), "Pinch to zoom");
  EXPECT_EQ(shown.preferredStyle(), UIAlertControllerStyle::Alert);
  EXPECT_EQ(buttons(shown), (std::vector<std::pair<std::string, bool>>{{"OK", true}}));
}

TEST_F(iOS_UtilitiesTest, ErrorButtonsComeInOrderAndAnswerTheirClosure) {
  using Buttons = std::vector<std::pair<std::string, bool>>;
  // The closures capture this vector by reference and run late, so it has to outlive the run of
  // the task environment below.
  std::vector<bool> answers;
  iOS_Utilities::showError("Title", "Message", vc, true, [&](bool ok) { answers.push_back(ok); });
  iOS_Utilities::showError("Title", "Message", vc, true, [&](bool ok) { answers.push_back(ok); });
  iOS_Utilities::showError("Title", "Message", vc, false, [&](bool ok) { answers.push_back(ok); });
  int plainAnswers = 0;
  iOS_Utilities::showError("Title", "Message", vc, [&] { ++plainAnswers; });
  iOS_Utilities::showError("Title", "Message", vc);
  iOS_Utilities::showError("Title", "Message", vc, true, nullptr);
  // Stops the test on a wrong count, because the lines below index the alerts directly.
  ASSERT_EQ(alerts().size(), 6u);
  EXPECT_EQ(buttons(*alerts()[0]), (Buttons{{"OK", true}, {"Abbrechen", true}}));
  for (size_t i : {2, 3, 4})
    EXPECT_EQ(buttons(*alerts()[i]), (Buttons{{"OK", true}})) << i;
  EXPECT_EQ(alerts()[0]->title(), "Title");
  EXPECT_EQ(alerts()[0]->message(), "Message");

  // Handlers run after the alert is gone, never inline; a missing closure only closes the alert.
  alerts()[0]->tapAction(alerts()[0]->actions()[0]);
  // The second button is the cancel one, so this tap accounts for the false in the answers. Two
  // identical alerts are needed to try both buttons, as each alert is tapped once.
  alerts()[1]->tapAction(alerts()[1]->actions()[1]);
  alerts()[2]->tapAction(alerts()[2]->actions()[0]);
  alerts()[3]->tapAction(alerts()[3]->actions()[0]);
  alerts()[4]->tapAction(alerts()[4]->actions()[0]);
  alerts()[5]->tapAction(alerts()[5]->actions()[1]);
  EXPECT_TRUE(answers.empty());
  env.runUntilIdle();
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(plainAnswers, 1);
}

TEST_F(iOS_UtilitiesTest, BarButtonRectIsItsViewsBoundsInTheTargetsCoordinates) {
  auto window = std::make_shared<platform::UIWindow>(CGRectMake(0, 0, 400, 300));
  auto toolbar = std::make_shared<UIView>(CGRectMake(0, 250, 400, 50));
  auto button = std::make_shared<UIView>(CGRectMake(300, 5, 44, 40));
  auto content = std::make_shared<UIView>(CGRectMake(20, 30, 360, 200));
  window->addSubview(toolbar);
  toolbar->addSubview(button);
  window->addSubview(content);
  auto item = std::make_shared<platform::UIBarButtonItem>();

  // An item that has no view yet, like a null item, gives the zero rectangle rather than failing.
  EXPECT_EQ(iOS_Utilities::convertBarButtonRect(item, content), CGRect());
  EXPECT_EQ(iOS_Utilities::convertBarButtonRect(nullptr, content), CGRect());
  item->setView(button);
  // In the window the button is at (300, 250 + 5) = (300, 255); taking away the content's origin
  // (20, 30) leaves (280, 225). With a null target, the next check stays in window coordinates.
  EXPECT_EQ(iOS_Utilities::convertBarButtonRect(item, content), CGRectMake(280, 225, 44, 40));
  EXPECT_EQ(iOS_Utilities::convertBarButtonRect(item, nullptr), CGRectMake(300, 255, 44, 40));
  // A scrolled target: what it shows at its top left is its bounds origin.
  content->setBounds(CGRectMake(0, 100, 360, 200));
  // The bounds origin is added on the way down into the target: 255 - 30 + 100 = 325. The
  // horizontal position is unchanged because the bounds moved only vertically.
  EXPECT_EQ(iOS_Utilities::convertBarButtonRect(item, content), CGRectMake(280, 325, 44, 40));
}

// Going up a level adds the frame origin and subtracts the superview's bounds origin; going down
// reverses it. From b the point (1, 1) becomes (6, 6) in a, then (6 + 10 + 1, 6 + 20 - 2) = (17,
// 24) in the window.
TEST(UIViewConvertRectTest, GoesThroughFramesAndBoundsOrigins) {
  platform::testing::TaskEnvironment env;
  auto window = std::make_shared<platform::UIWindow>(CGRectMake(0, 0, 1000, 1000));
  auto a = std::make_shared<UIView>(CGRectMake(10, 20, 500, 500));
  auto b = std::make_shared<UIView>(CGRectMake(5, 5, 100, 100));
  auto c = std::make_shared<UIView>(CGRectMake(300, 300, 200, 200));
  // Placed away from the origin so that a conversion between windows has to include the windows'
  // own positions: 1 + 50 + 1000 = 1051. Leaving that step out would give 51.
  auto elsewhere = std::make_shared<platform::UIWindow>(CGRectMake(1000, 0, 500, 500));
  auto d = std::make_shared<UIView>(CGRectMake(50, 60, 10, 10));
  window->addSubview(a);
  a->addSubview(b);
  window->addSubview(c);
  elsewhere->addSubview(d);
  a->setBounds(CGRectMake(-1, 2, 500, 500));  // a shows its content moved by (1, -2)
  const CGRect rect = CGRectMake(1, 1, 3, 4);
  struct Case {
    const char* name;
    std::shared_ptr<UIView> from, to;
    CGRect expected;
  };
  // In the last row the view has no window and no target is given, so the rectangle comes back as
  // it was, without the view's own origin (7, 7) added.
  const Case cases[] = {
      {"to itself", b, b, rect},
      {"to its superview", b, a, CGRectMake(6, 6, 3, 4)},
      {"up to the window", b, window, CGRectMake(17, 24, 3, 4)},
      {"to no view: the window", b, nullptr, CGRectMake(17, 24, 3, 4)},
      {"down from the window", window, b, CGRectMake(-15, -22, 3, 4)},
      {"across branches", b, c, CGRectMake(-283, -276, 3, 4)},
      {"to another window", d, window, CGRectMake(1051, 61, 3, 4)},
      {"a view in no window", std::make_shared<UIView>(CGRectMake(7, 7, 1, 1)), nullptr, rect},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.from->convertRect(rect, k.to), k.expected);
  }
}

}  // namespace
}  // namespace lumetra
