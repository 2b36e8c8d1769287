#pragma once

#include <string>

#include "platform/ui/UIScrollView.h"

namespace lumetra::LX_Overrides {

// A fixed text naming the receiver's class. It never asks the scroll view for details of its own,
// and leaves out the view's name. Main queue.
std::string description(const platform::UIScrollView& scrollView);

}  // namespace lumetra::LX_Overrides
