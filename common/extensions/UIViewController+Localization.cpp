/*
 * Walks the root view's direct subviews once and replaces the text of those text views whose
 * identifier leads to an entry in the main bundle.
 */
#include "common/extensions/UIViewController+Localization.h"

#include "platform/foundation/NSBundle.h"
#include "platform/ui/UITextView.h"

namespace lumetra::Localization {

void localizeUITextViewsFromStoryboardNamed(platform::UIViewController& controller,
                                            const std::string& storyboardName) {
  const auto bundle = platform::NSBundle::mainBundle();
  for (const auto& subview : controller.view()->subviews()) {
    auto textView = std::dynamic_pointer_cast<platform::UITextView>(subview);
    if (!textView || textView->restorationIdentifier().empty())
      continue;
    const std::string key = textView->restorationIdentifier() + ".text";
    const std::string text = bundle->localizedStringForKey(key, "", "");
    // With an empty fallback, a failed lookup answers the key itself, so equality means no entry
    // and the current text stays.
    if (text != key)
      textView->setText(text);
  }
}

}  // namespace lumetra::Localization
