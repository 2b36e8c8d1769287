#pragma once

#include <string>

#include "platform/ui/UIViewController.h"

// Localization of a controller's screen.
namespace lumetra::Localization {

// Fills each text view directly under `controller`'s root view that has a restoration identifier
// with the default table's text for "<identifier>.text", when the table has one. The storyboard
// name is not used: the texts always come from the default table. Main queue.
void localizeUITextViewsFromStoryboardNamed(platform::UIViewController& controller,
                                            const std::string& storyboardName);

}  // namespace lumetra::Localization
