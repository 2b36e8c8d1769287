#pragma once

#include <memory>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIView.h"

namespace platform {

class NSExtensionContext;

// A controller of one view hierarchy. Its view is made on first use (`loadView`, then
// `viewDidLoad`). Main queue only.
class UIViewController : public UIResponder {
 public:
  ~UIViewController() override;

  // The root view, loaded on first access.
  std::shared_ptr<UIView> view();
  bool isViewLoaded() const { return m_view != nullptr; }
  void setView(std::shared_ptr<UIView> view);

  // Makes the root view; the default is an empty view the size of the screen.
  virtual void loadView();
  // Makes the views from the named user-interface description. A description that is missing or
  // malformed is reported on standard error and leaves a plain view, so the program still runs.
  void loadViewFromStoryboard(const std::string& name);
  // Receives a view or constraint that a user-interface description names; unknown names are
  // ignored.
  virtual void setOutlet(const std::string& name, const UIStoryboard::Outlet& outlet) {}
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}

  // Shows `controller` over this one. An alert goes to the application's presentation host,
  // which shows it to the user; `completion` runs on the main queue once it is shown.
  void presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
                             MoveOnlyFunction<void()> completion);
  void dismissViewControllerAnimated(bool animated, MoveOnlyFunction<void()> completion);
  std::shared_ptr<UIViewController> presentedViewController() const { return m_presented; }
  std::shared_ptr<UIViewController> presentingViewController() const { return m_presenting.lock(); }

  const std::shared_ptr<NSExtensionContext>& extensionContext() const { return m_extensionContext; }
  void setExtensionContext(std::shared_ptr<NSExtensionContext> context) {
    m_extensionContext = std::move(context);
  }

  std::shared_ptr<UIResponder> nextResponder() const override;

 private:
  std::shared_ptr<UIView> m_view;
  std::shared_ptr<UIViewController> m_presented;
  std::weak_ptr<UIViewController> m_presenting;
  std::shared_ptr<NSExtensionContext> m_extensionContext;
};

}  // namespace platform
