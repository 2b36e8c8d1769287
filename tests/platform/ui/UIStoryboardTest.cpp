/*
 * Feeds short layout texts to the storyboard parser and checks both outcomes. A text with a bad
 * line must give a null storyboard and an error string; a good one must give a storyboard that,
 * instantiated into a recording controller, yields views found by name. The texts are built in
 * memory, so the file name passed along serves the error messages. The second test also depends on
 * the process environment and the main bundle, set up by scoped objects before parsing because one
 * expected label is the German one.
 */
#include "platform/ui/UIStoryboard.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/foundation/NSBundle.h"
#include "platform/testing/OutletRecorder.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIViewController.h"

namespace platform {
namespace {

using testing::OutletRecorder;

TEST(UIStoryboardTest, MalformedLinesAreErrorsNamingFileAndLine) {
  // A good first line, so that a case fails for its own line and its views have a parent to be
  // placed in.
  const std::string root = "view root 0 0 100 100\n";
  const struct {
    std::string line;
    // The message alone: the file and line prefix is added at the comparison, so these texts must
    // match the parser's wording exactly.
    std::string error;
  } cases[] = {
      {"view a 0 0 1 1 in root autoresize=width,middle",
       "autoresize: 'middle' is none of left, width, right, top, height, bottom"},
      {"view a 0 0 1 1 in root autoresize=width,top,width", "autoresize: 'width' twice"},
      {"view a 0 0 1 1 in root autoresize=",
       "autoresize: expected parts joined by commas, as in autoresize=width,top"},
      {"view a 0 0 1 1 in root autoresize=width,",
       "autoresize: expected parts joined by commas, as in autoresize=width,top"},
      {"view a 0 0 1 1 in root autoresize=,width",
       "autoresize: '' is none of left, width, right, top, height, bottom"},
      {"view a 0 0 1 1 in root autoresize=width autoresize=top", "a second 'autoresize='"},
      {"view a 0 0 1 1 in root accessibilityLabel=", "accessibilityLabel= names no string key"},
      {"view a 0 0 1 1 in root accessibilityLabelledBy=a",
       "accessibilityLabelledBy= names no other view"},
      {"view a 0 0 1 1 in root accessibilityLabelledBy=nobody",
       "accessibilityLabelledBy= names no view of this file: 'nobody'"},
      {"strings", "expected: strings TABLE"},
      {"strings Common Other", "expected: strings TABLE"},
      {"strings Common\nstrings Other", "a second 'strings' line"},
      {"strings ../../Common", "a string table is named, not given by a path: '../../Common'"},
      {"view a 0 0 1 1 in root flexible", "unknown attribute 'flexible'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    // The faulty line is the second one, or the third after a first 'strings' line.
    const std::string text = root + c.line + "\nview b 0 0 1 1 in root\n";
    EXPECT_EQ(UIStoryboard::parse(text, "panel.storyboard", error), nullptr);
    const int line = c.line.find('\n') == std::string::npos ? 2 : 3;
    // The whole string is compared, so anything reported in addition for another line would fail
    // too. For 'strings Common' followed by 'strings Other' the prefix is panel.storyboard:3,
    // pointing at the repeat and not at the first one.
    EXPECT_EQ(error, "panel.storyboard:" + std::to_string(line) + ": " + c.error);
  }
}

TEST(UIStoryboardTest, ViewsComeWithTheirMasksAndNamesInTheUsersLanguage) {
  testing::ScopedEnvironment environment;
  // LC_ALL takes precedence over LANG, so a value inherited from the machine running the test has
  // to go.
  environment.set("LC_ALL", std::nullopt).set("LANG", "C.UTF-8").set("LANGUAGE", "de");
  testing::ScopedMainBundle bundle("com.lumetra.CopyToLumetra",
                                   NSBundle::defaultResourceDirectory());
  const struct {
    const char* table;  // the 'strings' line, if any
    const char* preview;
  } cases[] = {
      {"strings Common\n", "Vorschau"},
      // Without one, the bundle's default table, which has no such key: the key stands.
      {"", "Preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string text =
        std::string(c.table) +
        "view root 0 0 100 100 autoresize=width,height\n"
        // Labelled by a view further down.
        "progressView bar 0 0 10 4 in root autoresize=left,width,right,top,height,bottom "
        "accessibilityLabel=Progress accessibilityLabelledBy=status\n"
        "imageView preview 0 10 10 10 in root accessibilityLabel=Preview hidden\n"
        "label status 0 20 10 10 in root text=Two words\n";
    std::string error;
    const auto storyboard = UIStoryboard::parse(text, "panel.storyboard", error);
    ASSERT_TRUE(storyboard) << error;
    auto controller = std::make_shared<OutletRecorder>();
    storyboard->instantiateInto(*controller);
    auto& views = controller->views;
    EXPECT_EQ(views.at("root")->autoresizingMask(),
              UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    EXPECT_EQ(views.at("bar")->autoresizingMask(),
              UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth |
                  UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin |
                  UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleBottomMargin);
    // A view line without autoresize= gets no flexible part at all, not some default mask.
    EXPECT_EQ(views.at("preview")->autoresizingMask(), UIViewAutoresizingNone);
    EXPECT_EQ(views.at("preview")->accessibilityLabel(), c.preview);
    EXPECT_TRUE(views.at("preview")->isHidden());
    EXPECT_EQ(views.at("bar")->accessibilityLabelledBy(), views.at("status"));
    // Its text=Two words does not become an accessibility label, and naming the bar leaves no link
    // back to it.
    EXPECT_EQ(views.at("status")->accessibilityLabel(), "");
    EXPECT_EQ(views.at("status")->accessibilityLabelledBy(), nullptr);
  }
}

}  // namespace
}  // namespace platform
