#pragma once

#include "platform/ui/UIView.h"

namespace platform {

struct UIEdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

// The top of a view hierarchy; its next responder is the application object.
class UIWindow : public UIView {
 public:
  using UIView::UIView;

  std::shared_ptr<UIWindow> window() const override;
  const UIEdgeInsets& safeAreaInsets() const { return m_safeAreaInsets; }
  void setSafeAreaInsets(UIEdgeInsets insets) { m_safeAreaInsets = insets; }
  const std::shared_ptr<UIViewController>& rootViewController() const { return m_rootViewController; }
  // Makes `controller`'s view the window's content, filling the window.
  void setRootViewController(std::shared_ptr<UIViewController> controller);
  std::shared_ptr<UIResponder> nextResponder() const override;

 private:
  UIEdgeInsets m_safeAreaInsets;
  std::shared_ptr<UIViewController> m_rootViewController;
};

}  // namespace platform
