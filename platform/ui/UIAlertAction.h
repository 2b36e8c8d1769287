/*
 * Holds a button's title, style and handler as given at creation; UIAlertController picks its
 * default button by the style and calls the handler once the alert is dismissed.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class UIAlertAction;
enum class UIAlertActionStyle { Default, Cancel, Destructive };

// One button of an alert. Its handler runs on the main queue after the alert is dismissed.
class UIAlertAction {
 public:
  using Handler = std::function<void(const std::shared_ptr<UIAlertAction>&)>;

  static std::shared_ptr<UIAlertAction> actionWithTitle(std::string title, UIAlertActionStyle style,
                                                        Handler handler) {
    return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
  }
  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : m_title(std::move(title)), m_style(style), m_handler(std::move(handler)) {}

  const std::string& title() const { return m_title; }
  UIAlertActionStyle style() const { return m_style; }
  // May be empty for a button that only dismisses; check before calling, as an empty std::function
  // throws.
  const Handler& handler() const { return m_handler; }

 private:
  std::string m_title;
  UIAlertActionStyle m_style;
  Handler m_handler;
};

}  // namespace platform
