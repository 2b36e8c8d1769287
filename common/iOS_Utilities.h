#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/CGGeometry.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

namespace lumetra {

// Alerts, info messages and toolbar geometry. Main queue only. Titles and messages are shown as
// given; only the button titles are looked up in the string tables.
class iOS_Utilities {
 public:
  iOS_Utilities() = delete;

  // An alert with one "OK" button over `vc`. Returns at once; `completion`, when given, runs on
  // the main queue when the user taps the button.
  static void showError(const std::string& title,
                        const std::string& message,
                        const std::shared_ptr<platform::UIViewController>& vc,
                        std::function<void()> completion);
  // An alert with "OK", then, when `withCancel` is set, "Cancel", both in the default style.
  // `completion`, when given, runs with true for "OK" and false for "Cancel".
  static void showError(const std::string& title,
                        const std::string& message,
                        const std::shared_ptr<platform::UIViewController>& vc,
                        bool withCancel,
                        std::function<void(bool)> completion);
  static void showError(const std::string& title,
                        const std::string& message,
                        const std::shared_ptr<platform::UIViewController>& vc);

  // Shows the message with one "OK" button a limited number of times per key. Every call with a
  // key counts, shown or not, in the standard user defaults under that key; the message shows
  // when `displayCountMaximum` is 0 (no limit) or the count before this call is below it, so a
  // negative maximum never shows it. Without a key nothing is counted and the count is 0.
  static void showInfoMessage(const std::string& title,
                              const std::string& message,
                              const std::optional<std::string>& defaultsKey,
                              int64_t displayCountMaximum,
                              const std::shared_ptr<platform::UIViewController>& vc);

  // The bounds of the view that shows `item`, in `view`'s coordinates (the window's when `view`
  // is absent); the zero rectangle while the item is not shown.
  static platform::CGRect convertBarButtonRect(
      const std::shared_ptr<platform::UIBarButtonItem>& item,
      const std::shared_ptr<platform::UIView>& view);
};

}  // namespace lumetra
