/*
 * Presents alerts through one path: the other showError overloads and showInfoMessage end in the
 * overload with a cancel flag, which builds the alert. Answers come back later through handlers
 * held by the button actions, while display counts live in the standard user defaults. The toolbar
 * geometry is a separate conversion between view coordinates.
 */
#include "common/iOS_Utilities.h"

#include <limits>

#include "common/Utilities_Common.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIAlertController.h"

namespace lumetra {

using platform::UIAlertAction;
using platform::UIAlertActionStyle;
using platform::UIAlertController;
using platform::UIAlertControllerStyle;

void iOS_Utilities::showError(const std::string& title,
                              const std::string& message,
                              const std::shared_ptr<platform::UIViewController>& vc,
                              std::function<void()> completion) {
  // Without Cancel the answer can only be true, so the wrapper drops it. The wrapper itself is
  // never empty, so a missing completion has to be caught inside it.
  showError(title, message, vc, false, [completion = std::move(completion)](bool) {
    if (completion)
      completion();
  });
}

void iOS_Utilities::showError(const std::string& title,
                              const std::string& message,
                              const std::shared_ptr<platform::UIViewController>& vc,
                              bool withCancel,
                              std::function<void(bool)> completion) {
  auto alert =
      UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyle::Alert);
  // Makes one handler per button, each holding its own copy of the completion and its fixed
  // answer, since the tap comes after this call has returned.
  auto answer = [completion](bool ok) {
    return [completion, ok](const std::shared_ptr<UIAlertAction>&) {
      if (completion)
        completion(ok);
    };
  };
  alert->addAction(UIAlertAction::actionWithTitle(localizedString("OK"),
                                                  UIAlertActionStyle::Default, answer(true)));
  // Cancel keeps the default style: both buttons look alike, as the product has always shown them.
  if (withCancel)
    alert->addAction(UIAlertAction::actionWithTitle(localizedString("Cancel"),
                                                    UIAlertActionStyle::Default, answer(false)));
  // Without a controller nothing is presented, so the completion does not run.
  if (vc)
    vc->presentViewController(alert, true, nullptr);
}

void iOS_Utilities::showError(const std::string& title,
                              const std::string& message,
                              const std::shared_ptr<platform::UIViewController>& vc) {
  showError(title, message, vc, std::function<void()>());
}

void iOS_Utilities::showInfoMessage(const std::string& title,
                                    const std::string& message,
                                    const std::optional<std::string>& defaultsKey,
                                    int64_t displayCountMaximum,
                                    const std::shared_ptr<platform::UIViewController>& vc) {
  int64_t count = 0;
  if (defaultsKey) {
    const auto defaults = platform::NSUserDefaults::standardUserDefaults();
    count = defaults->integerForKey(*defaultsKey);
    // A counter at the top of its range stays there instead of wrapping round to negative,
    // which would show the message again.
    defaults->setInteger(count == std::numeric_limits<int64_t>::max() ? count : count + 1,
                         *defaultsKey);
  }
  // The count is the one from before this call: with a maximum of 2, successive calls see 0, 1 and
  // 2, so the first two show the message and the third does not.
  if (displayCountMaximum == 0 || count < displayCountMaximum)
    showError(title, message, vc);
}

platform::CGRect iOS_Utilities::convertBarButtonRect(
    const std::shared_ptr<platform::UIBarButtonItem>& item,
    const std::shared_ptr<platform::UIView>& view) {
  const std::shared_ptr<platform::UIView> shown = item ? item->view() : nullptr;
  if (!shown)
    return platform::CGRect();
  // The bounds are in the shown view's own coordinates, which is what converting from that view
  // expects; its frame would be in its superview's.
  return shown->convertRect(shown->bounds(), view);
}

}  // namespace lumetra
