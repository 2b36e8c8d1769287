#pragma once

#include <optional>
#include <string>

#include "platform/ui/UIView.h"

// A name for a view, shown by its description. Main queue.
namespace lumetra::Name {

// The view's name; none until one is set.
std::optional<std::string> name(const platform::UIView& view);
// Gives the view `name`, held by the view itself; none removes it.
void setName(platform::UIView& view, std::optional<std::string> name);

// The name (empty without one), a space and the generic object description, "<UIView: 0x…>",
// instead of the view's own details. A scroll view describes itself in its own way (LX_Overrides).
std::string description(const platform::UIView& view);

}  // namespace lumetra::Name
