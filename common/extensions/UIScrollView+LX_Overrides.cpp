/*
 * Formats a fixed sentence with the class name; Name::description returns it for a scroll view
 * instead of the name and object description.
 */
#include "common/extensions/UIScrollView+LX_Overrides.h"

#include "platform/foundation/NSString+Format.h"

namespace lumetra::LX_Overrides {

std::string description(const platform::UIScrollView& scrollView) {
  return platform::stringWithFormat(
      "avoiding super call to -description due to a bug in iOS where it mutates an immutable "
      "string in UIScrollView. Class = %@",
      scrollView.className());
}

}  // namespace lumetra::LX_Overrides
