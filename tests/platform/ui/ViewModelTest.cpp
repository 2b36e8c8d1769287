/*
 * Exercises the view model with no renderer attached: responder order, layer order, path hit
 * testing, resizing and alert handling. The resizing tests build a small tree, change one view and
 * read the effect on others. A new size, set by frame, bounds or constraint, is divided among the
 * flexible margins and sizes of the subviews, and passes on to theirs. Those effects are read
 * straight after the call, whereas an alert's handler is seen only once the task environment has
 * run.
 */
#include <gtest/gtest.h>

#include "platform/testing/GeometryPrinting.h"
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
  for (std::shared_ptr<UIResponder> r = child; r; r = r->nextResponder())
    chain.push_back(r.get());
  // A controller's view answers with its controller, so the controller gets its turn before the
  // window that shows it.
  const std::vector<const UIResponder*> expected = {child.get(), controller->view().get(),
                                                    controller.get(), window.get(),
                                                    UIApplication::sharedApplication().get()};
  EXPECT_EQ(chain, expected);
  EXPECT_EQ(child->window(), window);
  // Nothing here sets a frame on the root view; its size comes from the window.
  EXPECT_EQ(controller->view()->bounds().size, (CGSize{800, 600}));
}

TEST(ViewModelTest, AControllerOutsideAWindowHasNoNextResponder) {
  auto controller = std::make_shared<UIViewController>();
  // Asks for the view so that the null answer is about a missing window and not a missing view.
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
  // The layers stand as first, preview before this. The panel must land at index 1 and push the
  // preview to 2; at index 0 it would lie under first as well.
  container->layer()->insertSublayerBelow(panel, preview->layer().get());
  const auto& layers = container->layer()->sublayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0], first->layer());
  EXPECT_EQ(layers[1], panel);
  EXPECT_EQ(layers[2], preview->layer());
}

TEST(ViewModelTest, RoundedRectPathExcludesItsCorners) {
  const auto path = CGPathCreateWithRoundedRect(CGRectMake(0, 0, 100, 50), 8, 8, nullptr);
  EXPECT_TRUE(path->containsPoint({50, 25}));
  // The top edge turns straight at x = 8, so this point lies on the outline itself and counts as
  // inside.
  EXPECT_TRUE(path->containsPoint({8, 0}));
  // The corner's arc is centred on (8, 8) with radius 8. This point is 7.5 away on both axes,
  // about 10.6 in all, so it is outside the arc though inside the rectangle.
  EXPECT_FALSE(path->containsPoint({0.5, 0.5}));
  EXPECT_FALSE(path->containsPoint({99.5, 49.5}));
  EXPECT_FALSE(path->containsPoint({101, 25}));
}

TEST(ViewModelTest, ASizeChangeIsSharedAmongTheFlexiblePartsOfEachSubview) {
  constexpr UIViewAutoresizing left = UIViewAutoresizingFlexibleLeftMargin;
  constexpr UIViewAutoresizing width = UIViewAutoresizingFlexibleWidth;
  constexpr UIViewAutoresizing right = UIViewAutoresizingFlexibleRightMargin;
  constexpr UIViewAutoresizing top = UIViewAutoresizingFlexibleTopMargin;
  constexpr UIViewAutoresizing height = UIViewAutoresizingFlexibleHeight;
  constexpr UIViewAutoresizing bottom = UIViewAutoresizingFlexibleBottomMargin;
  struct Case {
    const char* name;
    UIViewAutoresizing mask;
    CGRect frame;
    CGSize from;  // the superview's size, then its new size
    CGSize to;
    CGRect expected;
  };
  const CGSize small{300, 200};
  // The two axes are worked out separately. In 'height and top margin' the superview loses 100:
  // the margin of 20 and the height of 80 lose 20 and 80, and the rigid bottom margin stays 100.
  // In 'shrunk past nothing' a width of 100 would lose 250, and stops at 0 instead of going
  // negative.
  const Case cases[] = {
      {"no mask: fixed",
       UIViewAutoresizingNone,
       {{10, 10}, {100, 50}},
       small,
       {600, 500},
       {{10, 10}, {100, 50}}},
      {"width alone", width, {{10, 10}, {100, 50}}, small, {500, 200}, {{10, 10}, {300, 50}}},
      {"left margin alone", left, {{10, 10}, {100, 50}}, small, {500, 200}, {{210, 10}, {100, 50}}},
      {"right margin alone",
       right,
       {{10, 10}, {100, 50}},
       small,
       {500, 200},
       {{10, 10}, {100, 50}}},
      {"both margins: centred",
       left | right,
       {{100, 0}, {100, 50}},
       small,
       {500, 200},
       {{200, 0}, {100, 50}}},
      // 50, 100 and 150 share 300 in proportion.
      {"all three across",
       left | width | right,
       {{50, 0}, {100, 50}},
       small,
       {600, 200},
       {{100, 0}, {200, 50}}},
      // Margins of nothing share evenly.
      {"empty margins",
       top | bottom,
       {{0, 0}, {300, 200}},
       small,
       {300, 300},
       {{0, 50}, {300, 200}}},
      {"height and top margin",
       top | height,
       {{0, 20}, {10, 80}},
       small,
       {300, 100},
       {{0, 0}, {10, 0}}},
      {"shrunk past nothing", width, {{10, 10}, {100, 50}}, small, {50, 200}, {{10, 10}, {0, 50}}},
      // CopyToLumetra's preview, bar and finished mark when its panel goes from 320 x 500 to
      // 600 x 600.
      {"preview",
       width | height,
       {{10, 10}, {300, 416}},
       {320, 500},
       {600, 600},
       {{10, 10}, {580, 516}}},
      {"bar", width | top, {{10, 440}, {300, 4}}, {320, 500}, {600, 600}, {{10, 540}, {580, 4}}},
      {"mark", left | top, {{290, 454}, {20, 20}}, {320, 500}, {600, 600}, {{570, 554}, {20, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto superview = std::make_shared<UIView>(CGRect{{0, 0}, c.from});
    auto view = std::make_shared<UIView>(c.frame);
    view->setAutoresizingMask(c.mask);
    superview->addSubview(view);
    // The origin moves too, but subview frames are in the superview's coordinates, so the 5, 5
    // must not show in the results. The subview is attached, with its mask, beforehand so that the
    // change reaches it.
    superview->setFrame(CGRect{{5, 5}, c.to});
    EXPECT_EQ(view->frame(), c.expected);
    EXPECT_EQ(view->bounds().size, c.expected.size);
  }
}

TEST(ViewModelTest, SubviewsFollowAtEveryDepthAndForBoundsToo) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 300, 200));
  auto panel = std::make_shared<UIView>(CGRectMake(10, 10, 280, 180));
  auto preview = std::make_shared<UIView>(CGRectMake(10, 10, 260, 100));
  panel->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  preview->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  root->addSubview(panel);
  panel->addSubview(preview);
  // Adds 100 to both dimensions. The panel goes from 280 x 180 to 380 x 280, and that change in
  // turn widens the preview from 260 to 360; its height is not flexible and stays 100.
  root->setBounds(CGRectMake(0, 0, 400, 300));
  EXPECT_EQ(panel->frame(), CGRectMake(10, 10, 380, 280));
  EXPECT_EQ(preview->frame(), CGRectMake(10, 10, 360, 100));
  // Moving without a change of size lays nothing out.
  root->setFrame(CGRectMake(50, 50, 400, 300));
  EXPECT_EQ(preview->frame(), CGRectMake(10, 10, 360, 100));
}

TEST(ViewModelTest, AConstraintSizesItsViewWithinItsSuperview) {
  constexpr UIViewAutoresizing across =
      UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin;
  constexpr UIViewAutoresizing down =
      UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin;
  struct Case {
    const char* name;
    bool inSuperview;
    UIViewAutoresizing mask;
    CGPoint origin;  // after 320 x 500 at (352, 134) in 1024 x 768 becomes 600 x 600
  };
  // The width grows by 280 and the height by 100. Centred, the margins are equal and lose half
  // each: 352 - 140 = 212 and 134 - 50 = 84. Pinned to the far edges, the left and top margins
  // lose it all: 352 - 280 = 72 and 134 - 100 = 34. Without a superview the origin stays.
  const Case cases[] = {
      {"alone", false, across | down, {352, 134}},
      {"fixed margins: grows from its origin", true, UIViewAutoresizingNone, {352, 134}},
      {"centred stays centred", true, across | down, {212, 84}},
      {"pinned to the far edges",
       true,
       UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin,
       {72, 34}},
      // The view's own flexible size does not take the change away from its margins.
      {"flexible size too", true, across | UIViewAutoresizingFlexibleWidth, {212, 134}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    auto container = std::make_shared<UIView>(CGRectMake(352, 134, 320, 500));
    auto bar = std::make_shared<UIView>(CGRectMake(10, 440, 300, 4));
    container->setAutoresizingMask(c.mask);
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    if (c.inSuperview)
      root->addSubview(container);
    container->addSubview(bar);
    // The starting constants equal the container's present size, so the growth is due to the
    // setConstant calls alone, one per axis.
    NSLayoutConstraint width(container, NSLayoutConstraint::Attribute::Width, 320);
    NSLayoutConstraint height(container, NSLayoutConstraint::Attribute::Height, 500);
    width.setConstant(600);
    height.setConstant(600);
    EXPECT_EQ(width.constant(), 600);
    EXPECT_EQ(container->frame(), (CGRect{c.origin, {600, 600}}));
    // The bar follows the container's size, so its frame is the same wherever the container's
    // origin ends up.
    EXPECT_EQ(bar->frame(), CGRectMake(10, 540, 580, 4));
  }
}

TEST(ViewModelTest, AlertActionRunsOnceAfterDismissal) {
  platform::testing::TaskEnvironment env;
  auto presenter = std::make_shared<UIViewController>();
  auto alert = UIAlertController::alertControllerWithTitle("T", "M", UIAlertControllerStyle::Alert);
  int taps = 0;
  bool dismissedFirst = false;
  auto ok = UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, [&](const auto&) {
    ++taps;
    // Read inside the handler, since after the run the presenter would look dismissed whichever
    // came first.
    dismissedFirst = presenter->presentedViewController() == nullptr;
  });
  alert->addAction(ok);
  presenter->presentViewController(alert, true, nullptr);
  EXPECT_EQ(presenter->presentedViewController(), alert);
  env.runUntilIdle();
  EXPECT_EQ(taps, 0);
  alert->tapAction(ok);
  // A second tap, made before the first one's handler has run, must not add another run: taps ends
  // at 1.
  alert->tapAction(ok);
  EXPECT_EQ(taps, 0);  // handlers never run inline
  env.runUntilIdle();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(dismissedFirst);
}

}  // namespace
