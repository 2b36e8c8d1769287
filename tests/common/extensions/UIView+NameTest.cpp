/*
 * Checks the optional name a view can carry and the description text built from it. Names go in
 * and out through functions that take the view as an argument, and descriptions are compared with
 * strings made from the live object's class and address. A scroll view is expected to give a fixed
 * sentence ending in its class instead, with neither name nor address.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/extensions/UIScrollView+LX_Overrides.h"
#include "common/extensions/UIView+Name.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"

namespace {

using namespace lumetra;
using namespace platform;

class GalleryScrollView : public UIScrollView {};

std::string address(const void* object) {
  return stringWithFormat("%p", object);
}

const std::string kScrollText =
    "avoiding super call to -description due to a bug in iOS where it mutates an immutable string "
    "in "
    "UIScrollView. Class = ";

TEST(NameCategoryTest, ADescriptionIsTheNameASpaceAndTheGenericDescription) {
  UIView view;
  EXPECT_EQ(Name::name(view), std::nullopt);
  EXPECT_EQ(Name::description(view), " <UIView: " + address(&view) + ">");
  Name::setName(view, "toolbar");
  EXPECT_EQ(Name::name(view), "toolbar");
  EXPECT_EQ(Name::description(view), "toolbar <UIView: " + address(&view) + ">");
  // Storing nullopt takes the name away. The text keeps its leading space, so an unset name reads
  // as an empty one before the separator.
  Name::setName(view, std::nullopt);
  EXPECT_EQ(Name::name(view), std::nullopt);
  EXPECT_EQ(Name::description(view), " <UIView: " + address(&view) + ">");

  UIImageView preview;
  Name::setName(preview, "preview");
  EXPECT_EQ(Name::description(preview), "preview <UIImageView: " + address(&preview) + ">");
}

TEST(NameCategoryTest, AScrollViewHasTheFixedTextWithItsOwnClassNamedOrNot) {
  UIScrollView scrollView;
  GalleryScrollView gallery;
  Name::setName(gallery, "gallery");
  EXPECT_EQ(LX_Overrides::description(scrollView), kScrollText + "UIScrollView");
  EXPECT_EQ(LX_Overrides::description(gallery), kScrollText + "GalleryScrollView");
  // Through a base reference the scroll view's text must still come back, so the choice has to
  // follow the object's dynamic type.
  const UIView& asView = gallery;
  EXPECT_EQ(Name::description(asView), kScrollText + "GalleryScrollView");
}

TEST(NameCategoryTest, ANameDiesWithItsView) {
  auto first = std::make_unique<UIView>();
  Name::setName(*first, "first");
  first.reset();
  // The allocator hands the freed block straight back, so this view most likely lives where the
  // first one did; it must not inherit its name.
  const auto second = std::make_unique<UIView>();
  EXPECT_EQ(Name::name(*second), std::nullopt);
}

}  // namespace
