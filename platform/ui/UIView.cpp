#include "platform/ui/UIView.h"

#include <algorithm>

#include "platform/dispatch/MainThread.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace platform {

UIView::UIView() : m_layer(std::make_shared<CALayer>()) {}

UIView::UIView(CGRect frame) : UIView() {
  setFrame(frame);
}

void UIView::setBounds(CGRect bounds) {
  m_bounds = bounds;
  m_frame.size = bounds.size;
  m_layer->setFrame(m_frame);
  setNeedsDisplay();
}

void UIView::setFrame(CGRect frame) {
  m_frame = frame;
  m_bounds = CGRect{{0, 0}, frame.size};
  m_layer->setFrame(frame);
  setNeedsDisplay();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  view->removeFromSuperview();
  m_subviews.push_back(view);
  view->m_superview = std::static_pointer_cast<UIView>(shared_from_this());
  m_layer->addSublayer(view->m_layer);
  setNeedsDisplay();
}

void UIView::removeFromSuperview() {
  auto parent = m_superview.lock();
  if (!parent)
    return;
  auto& siblings = parent->m_subviews;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const auto& view) { return view.get() == this; }),
                 siblings.end());
  m_layer->removeFromSuperlayer();
  m_superview.reset();
  parent->setNeedsDisplay();
}

std::shared_ptr<UIWindow> UIView::window() const {
  auto parent = m_superview.lock();
  return parent ? parent->window() : nullptr;
}

CGRect UIView::convertRect(CGRect rect, const std::shared_ptr<const UIView>& view) const {
  LX_CHECK_MAIN_THREAD();
  // A view's bounds origin is the point of its content shown at its frame origin in its superview.
  auto up = [](const UIView& from, CGPoint offset) {
    return CGPoint{offset.x + from.m_frame.origin.x - from.m_bounds.origin.x,
                   offset.y + from.m_frame.origin.y - from.m_bounds.origin.y};
  };
  struct Step {
    std::shared_ptr<const UIView> view;
    CGPoint offset;  // what to add to a point of the start view to have it in this view's bounds
  };
  auto ancestry = [&up](std::shared_ptr<const UIView> start) {
    std::vector<Step> steps{{start, {0, 0}}};
    while (auto parent = steps.back().view->superview())
      steps.push_back({parent, up(*steps.back().view, steps.back().offset)});
    return steps;
  };
  const std::vector<Step> mine =
      ancestry(std::static_pointer_cast<const UIView>(shared_from_this()));
  auto moved = [&rect](CGPoint by, CGPoint back) {
    return CGRect{{rect.origin.x + by.x - back.x, rect.origin.y + by.y - back.y}, rect.size};
  };
  if (!view)
    return moved(mine.back().offset, {0, 0});
  const std::vector<Step> theirs = ancestry(view);
  for (const Step& their : theirs) {
    for (const Step& my : mine) {
      if (my.view == their.view)
        return moved(my.offset, their.offset);
    }
  }
  return moved(up(*mine.back().view, mine.back().offset),
               up(*theirs.back().view, theirs.back().offset));
}

void UIView::setHidden(bool hidden) {
  m_hidden = hidden;
  setNeedsDisplay();
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
  m_backgroundColor = color;
  setNeedsDisplay();
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
  if (auto controller = m_viewController.lock())
    return controller;
  return m_superview.lock();
}

// Every change that shows on screen comes through here: the renderer reads the hierarchy on the
// main queue, so a change from any other thread would race it.
void UIView::setNeedsDisplay() const {
  LX_CHECK_MAIN_THREAD();
  if (window())
    UIApplication::sharedApplication()->setNeedsDisplay();
}

}  // namespace platform
