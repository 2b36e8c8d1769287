#include "platform/ui/UIView.h"

#include <algorithm>
#include <array>

#include "platform/dispatch/MainThread.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace platform {

namespace {

// One axis of a view's place in its superview: the margin before it, its length, the margin after.
using Span = std::array<double, 3>;
using Flexible = std::array<bool, 3>;

// Shares `change` among the flexible parts of `span`, in proportion to their sizes (a part below
// zero counts as none), evenly when those are all zero. Nothing flexible: nothing changes.
Span shared(Span span, Flexible flexible, double change) {
  double total = 0;
  int count = 0;
  for (size_t i = 0; i < span.size(); ++i) {
    if (flexible[i]) {
      total += std::max(span[i], 0.0);
      ++count;
    }
  }
  for (size_t i = 0; count > 0 && i < span.size(); ++i) {
    if (flexible[i])
      span[i] += total > 0 ? change * std::max(span[i], 0.0) / total : change / count;
  }
  return span;
}

Flexible horizontalParts(UIViewAutoresizing mask) {
  return {(mask & UIViewAutoresizingFlexibleLeftMargin) != 0,
          (mask & UIViewAutoresizingFlexibleWidth) != 0,
          (mask & UIViewAutoresizingFlexibleRightMargin) != 0};
}

Flexible verticalParts(UIViewAutoresizing mask) {
  return {(mask & UIViewAutoresizingFlexibleTopMargin) != 0,
          (mask & UIViewAutoresizingFlexibleHeight) != 0,
          (mask & UIViewAutoresizingFlexibleBottomMargin) != 0};
}

}  // namespace

UIView::UIView() : m_layer(std::make_shared<CALayer>()) {}

UIView::UIView(CGRect frame) : UIView() {
  setFrame(frame);
}

void UIView::setBounds(CGRect bounds) {
  const CGSize oldSize = m_frame.size;
  m_bounds = bounds;
  m_frame.size = bounds.size;
  m_layer->setFrame(m_frame);
  resizeSubviews(oldSize);
  setNeedsDisplay();
}

void UIView::setFrame(CGRect frame) {
  const CGSize oldSize = m_frame.size;
  m_frame = frame;
  m_bounds = CGRect{{0, 0}, frame.size};
  m_layer->setFrame(frame);
  resizeSubviews(oldSize);
  setNeedsDisplay();
}

void UIView::setSizeInSuperview(CGSize size) {
  CGRect frame = m_frame;
  if (auto parent = m_superview.lock()) {
    const CGSize room = parent->m_bounds.size;
    const Flexible horizontal = horizontalParts(m_autoresizingMask);
    const Flexible vertical = verticalParts(m_autoresizingMask);
    // The view's own size is given: only its margins give.
    frame.origin.x =
        shared({frame.origin.x, 0, room.width - frame.origin.x - frame.size.width},
               {horizontal[0], false, horizontal[2]}, frame.size.width - size.width)[0];
    frame.origin.y = shared({frame.origin.y, 0, room.height - frame.origin.y - frame.size.height},
                            {vertical[0], false, vertical[2]}, frame.size.height - size.height)[0];
  }
  frame.size = size;
  setFrame(frame);
}

void UIView::resizeSubviews(CGSize oldSize) {
  if (oldSize == m_frame.size)
    return;
  for (const auto& subview : m_subviews)
    subview->autoresizeInSuperview(oldSize, m_frame.size);
}

void UIView::autoresizeInSuperview(CGSize oldSize, CGSize newSize) {
  if (m_autoresizingMask == UIViewAutoresizingNone)
    return;
  const CGRect& f = m_frame;
  const Span x = shared({f.origin.x, f.size.width, oldSize.width - f.origin.x - f.size.width},
                        horizontalParts(m_autoresizingMask), newSize.width - oldSize.width);
  const Span y = shared({f.origin.y, f.size.height, oldSize.height - f.origin.y - f.size.height},
                        verticalParts(m_autoresizingMask), newSize.height - oldSize.height);
  setFrame(CGRect{{x[0], y[0]}, {std::max(x[1], 0.0), std::max(y[1], 0.0)}});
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

void UIView::setAccessibilityLabel(std::string label) {
  m_accessibilityLabel = std::move(label);
  setNeedsDisplay();
}

void UIView::setAccessibilityLabelledBy(const std::shared_ptr<UIView>& view) {
  m_accessibilityLabelledBy = view;
  setNeedsDisplay();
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
