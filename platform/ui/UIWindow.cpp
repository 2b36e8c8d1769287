/*
 * Puts a root controller's view into the window in place of the previous one, and hands unhandled
 * responder lookups on to the shared application.
 */
#include "platform/ui/UIWindow.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"

namespace platform {

std::shared_ptr<UIWindow> UIWindow::window() const {
  return std::static_pointer_cast<UIWindow>(
      std::const_pointer_cast<UIResponder>(shared_from_this()));
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  // Checked first because view() would build a view merely to remove it.
  if (m_rootViewController && m_rootViewController->isViewLoaded())
    m_rootViewController->view()->removeFromSuperview();
  m_rootViewController = std::move(controller);
  if (m_rootViewController) {
    auto view = m_rootViewController->view();
    view->setFrame(bounds());
    addSubview(view);
  }
}

std::shared_ptr<UIResponder> UIWindow::nextResponder() const {
  return UIApplication::sharedApplication();
}

}  // namespace platform
