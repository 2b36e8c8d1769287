/*
 * Exercises the view objects by themselves, with no renderer: how responders link up, how layers
 * are ordered, which points a path contains, how constraints change frames and when alert handlers
 * run. Most of it takes effect inside the call and is checked straight away. Alert handlers are
 * queued instead, so that test steps the task environment to place its checks before and after the
 * queue has run.
 */
#include <gtest/gtest.h>

#include "platform/testing/TaskEnvironment.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"

namespace {

using namespace platform;

TEST(ViewModelTest, ResponderChainEndsAtTheApplication) {
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 800, 600));
  auto controller = std::make_shared<UIViewController>();
  window->setRootViewController(controller);
  auto child = std::make_shared<UIView>();
  controller->view()->addSubview(child);

  std::vector<const UIResponder*> chain;
  // Holding a shared pointer keeps each responder alive while the next one is asked for; a null
  // pointer ends the walk.
  for (std::shared_ptr<UIResponder> r = child; r; r = r->nextResponder())
    chain.push_back(r.get());
  const std::vector<const UIResponder*> expected = {child.get(), controller->view().get(),
                                                    controller.get(), window.get(),
                                                    UIApplication::sharedApplication().get()};
  EXPECT_EQ(chain, expected);
  EXPECT_EQ(child->window(), window);
  // The test never sizes this view, so its size comes from the window it became the root of.
  EXPECT_EQ(controller->view()->bounds().size, (CGSize{800, 600}));
}

TEST(ViewModelTest, AControllerOutsideAWindowHasNoNextResponder) {
  auto controller = std::make_shared<UIViewController>();
  // Asking for the view first shows that having a view alone does not give a controller a next
  // responder.
  controller->view();
  EXPECT_EQ(controller->nextResponder(), nullptr);
}

TEST(ViewModelTest, LayerInsertedBelowASiblingLandsDirectlyUnderIt) {
  auto container = std::make_shared<UIView>();
  auto first = std::make_shared<UIView>();
  auto preview = std::make_shared<UIImageView>();
  container->addSubview(first);
  container->addSubview(preview);
  auto panel = CAShapeLayer::layer();
  container->layer()->insertSublayerBelow(panel, preview->layer().get());
  // Adding a subview also adds its layer, so the list held first and preview before the panel went
  // in between. Later layers are drawn over earlier ones.
  const auto& layers = container->layer()->sublayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0], first->layer());
  EXPECT_EQ(layers[1], panel);
  EXPECT_EQ(layers[2], preview->layer());
}

TEST(ViewModelTest, RoundedRectPathExcludesItsCorners) {
  // The first corner's arc is centred on (8, 8). The point (0.5, 0.5) lies 7.5 × √2, about 10.6,
  // from it and so beyond the radius. At (8, 0) the straight top edge begins, and a point on the
  // outline counts as inside.
  const auto path = CGPathCreateWithRoundedRect(CGRectMake(0, 0, 100, 50), 8, 8, nullptr);
  EXPECT_TRUE(path->containsPoint({50, 25}));
  EXPECT_TRUE(path->containsPoint({8, 0}));
  EXPECT_FALSE(path->containsPoint({0.5, 0.5}));
  EXPECT_FALSE(path->containsPoint({99.5, 49.5}));
  EXPECT_FALSE(path->containsPoint({101, 25}));
}

TEST(ViewModelTest, ConstraintConstantResizesItsView) {
  auto view = std::make_shared<UIView>(CGRectMake(10, 20, 100, 100));
  NSLayoutConstraint width(view, NSLayoutConstraint::Attribute::Width, 100);
  NSLayoutConstraint height(view, NSLayoutConstraint::Attribute::Height, 100);
  // Setting the constant changes the frame at once, with no layout pass in between, and the origin
  // stays where it was.
  width.setConstant(600);
  height.setConstant(500);
  EXPECT_EQ(view->frame(), CGRectMake(10, 20, 600, 500));
}

TEST(ViewModelTest, AlertActionRunsOnceAfterDismissal) {
  platform::testing::TaskEnvironment env;
  auto presenter = std::make_shared<UIViewController>();
  auto alert = UIAlertController::alertControllerWithTitle("T", "M", UIAlertControllerStyle::Alert);
  int taps = 0;
  bool dismissedFirst = false;
  auto ok = UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, [&](const auto&) {
    ++taps;
    // Read when the handler runs, so it records whether the alert had already gone by then.
    dismissedFirst = presenter->presentedViewController() == nullptr;
  });
  alert->addAction(ok);
  presenter->presentViewController(alert, true, nullptr);
  EXPECT_EQ(presenter->presentedViewController(), alert);
  // Running the queue dry here shows that presenting alone does not trigger the action.
  env.runUntilIdle();
  EXPECT_EQ(taps, 0);
  alert->tapAction(ok);
  // The second tap comes before the first one's handler has run, and must still not queue another.
  alert->tapAction(ok);
  EXPECT_EQ(taps, 0);  // handlers never run inline
  env.runUntilIdle();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(dismissedFirst);
}

}  // namespace
