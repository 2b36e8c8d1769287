/*
 * Builds a controller's view the first time it is asked for and keeps the link between a
 * presenting and a presented controller. The presenter owns the presented controller, which points
 * back weakly, so the pair forms no ownership cycle. Both links rely on shared_from_this, so a
 * controller must already be held by a shared_ptr before its view is set or it presents another.
 */
#include "platform/ui/UIViewController.h"

#include <cstdio>

#include "platform/base/Check.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"

namespace platform {

UIViewController::~UIViewController() = default;

std::shared_ptr<UIView> UIViewController::view() {
  if (!m_view) {
    // loadView has to store a view through setView, and calling view() before that would recurse.
    // By viewDidLoad the view is stored, so view() is usable there.
    loadView();
    LX_CHECK(m_view);
    viewDidLoad();
  }
  return m_view;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
  m_view = std::move(view);
  if (m_view)
    m_view->setViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
}

void UIViewController::loadView() {
  setView(std::make_shared<UIView>(UIScreen::mainScreen()->bounds()));
}

void UIViewController::loadViewFromStoryboard(const std::string& name) {
  std::string error;
  if (auto storyboard = UIStoryboard::storyboardWithName(name, error)) {
    storyboard->instantiateInto(*this);
    return;
  }
  std::fprintf(stderr, "%s\n", error.c_str());
  // Qualified, so that an override of loadView that calls this method does not end up calling
  // itself.
  UIViewController::loadView();
}

void UIViewController::presentViewController(std::shared_ptr<UIViewController> controller,
                                             bool animated, MoveOnlyFunction<void()> completion) {
  m_presented = controller;
  controller->m_presenting = std::static_pointer_cast<UIViewController>(shared_from_this());
  if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller))
    UIApplication::sharedApplication()->presentAlert(alert);
  if (completion)
    DispatchQueue::main()->async(std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated,
                                                     MoveOnlyFunction<void()> completion) {
  // Like the platform, asking the presented controller to dismiss dismisses it from its presenter.
  if (auto presenter = m_presenting.lock(); presenter && !m_presented) {
    presenter->dismissViewControllerAnimated(animated, std::move(completion));
    return;
  }
  if (m_presented)
    m_presented->m_presenting.reset();
  m_presented.reset();
  if (completion)
    DispatchQueue::main()->async(std::move(completion));
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
  // Reads m_view directly, because asking for the next responder must not load a view.
  if (m_view) {
    if (auto superview = m_view->superview())
      return superview;
  }
  return m_presenting.lock();
}

}  // namespace platform
