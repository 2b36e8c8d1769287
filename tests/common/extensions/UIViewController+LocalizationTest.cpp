/*
 * Builds one flat set of subviews plus a nested one, localizes the controller once, and checks
 * which texts changed. Just one of the six views checked is expected to change, and each of the
 * others differs from it in one respect: identifier, depth or type.
 */
#include <gtest/gtest.h>

#include "common/extensions/UIViewController+Localization.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"

namespace {

using namespace platform;

TEST(LocalizationCategoryTest, FillsDirectTextViewsFromTheDefaultTableOnly) {
  platform::testing::ScopedEnvironment env;
  // LC_ALL and LC_MESSAGES take precedence over LANG, so values left from the machine running the
  // test would decide the language.
  env.unset("LC_ALL").unset("LC_MESSAGES").set("LANG", "C.UTF-8").set("LANGUAGE", "en");
  platform::testing::ScopedMainBundle bundle("com.example.tests",
                                             LUMETRA_SOURCE_DIR "/tests/platform/foundation/resources");
  auto controller = std::make_shared<UIViewController>();
  auto root = controller->view();
  auto make = [](const std::string& identifier) {
    auto view = std::make_shared<UITextView>();
    view->setRestorationIdentifier(identifier);
    view->setText("as laid out");
    return view;
  };
  auto direct = make("Intro");
  auto onlyInCommon = make("Outro");
  auto unknown = make("Missing");
  auto anonymous = make("");
  auto container = std::make_shared<UIView>();
  // Has the identifier of `direct` but sits one level down, so its unchanged text shows that the
  // search stops at the root view's immediate subviews.
  auto nested = make("Intro");
  container->addSubview(nested);
  auto label = std::make_shared<UILabel>();
  label->setRestorationIdentifier("Intro");
  label->setText("label");
  for (const std::shared_ptr<UIView>& view :
       std::vector<std::shared_ptr<UIView>>{direct, onlyInCommon, unknown, anonymous, container, label})
    root->addSubview(view);

  lumetra::Localization::localizeUITextViewsFromStoryboardNamed(*controller, "Intro");

  EXPECT_EQ(direct->text(), "Welcome to Lumetra");
  EXPECT_EQ(onlyInCommon->text(), "as laid out");
  EXPECT_EQ(unknown->text(), "as laid out");
  EXPECT_EQ(anonymous->text(), "as laid out");
  EXPECT_EQ(nested->text(), "as laid out");
  EXPECT_EQ(label->text(), "label");
}

}  // namespace
