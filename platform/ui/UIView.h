#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/CGGeometry.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIResponder.h"

namespace platform {

class NSLayoutConstraint;
class UIViewController;
class UIWindow;

// Which parts of a view's place in its superview give when the superview's size changes: its
// margins to the superview's edges and its own size. A part not named stays as it is.
using UIViewAutoresizing = unsigned;
inline constexpr UIViewAutoresizing UIViewAutoresizingNone = 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleLeftMargin = 1u << 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleWidth = 1u << 1;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleRightMargin = 1u << 2;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleTopMargin = 1u << 3;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleHeight = 1u << 4;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleBottomMargin = 1u << 5;

// A view of the headless view model. Renderers read the hierarchy; a change that shows on screen
// asks the application's presentation host to draw again. Main queue only.
class UIView : public UIResponder {
 public:
  UIView();
  explicit UIView(CGRect frame);

  const CGRect& bounds() const { return m_bounds; }
  // A change of size lays the subviews out again, as a frame's does.
  void setBounds(CGRect bounds);
  const CGRect& frame() const { return m_frame; }
  // Moves the view in its superview; the bounds take the frame's size. When the size changes,
  // each subview's frame follows by its autoresizing mask.
  void setFrame(CGRect frame);

  // How the view follows its superview's size: the change along each axis is shared among the
  // parts the mask makes flexible, in proportion to their sizes (evenly when those are all
  // zero). No flexible part along an axis keeps the view's place and size along it.
  UIViewAutoresizing autoresizingMask() const { return m_autoresizingMask; }
  void setAutoresizingMask(UIViewAutoresizing mask) { m_autoresizingMask = mask; }
  // Gives the view `size`, as a constraint on its size does: its flexible margins give up what it
  // takes, so a view with both margins flexible stays centred; with neither, it grows away from
  // its origin. The subviews follow.
  void setSizeInSuperview(CGSize size);

  const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
  std::shared_ptr<UIView> superview() const { return m_superview.lock(); }
  void addSubview(const std::shared_ptr<UIView>& view);
  void removeFromSuperview();
  // The window the view is in, or none.
  virtual std::shared_ptr<UIWindow> window() const;
  // `rect`, given in this view's bounds coordinates, in the bounds coordinates of `view`; with no
  // `view`, in those of the window (the top of this view's hierarchy). Views of two hierarchies
  // meet where their windows are placed.
  CGRect convertRect(CGRect rect, const std::shared_ptr<const UIView>& view) const;

  bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden);
  const std::optional<UIColor>& backgroundColor() const { return m_backgroundColor; }
  void setBackgroundColor(std::optional<UIColor> color);
  const std::shared_ptr<CALayer>& layer() const { return m_layer; }
  const std::string& restorationIdentifier() const { return m_restorationIdentifier; }
  void setRestorationIdentifier(std::string identifier) {
    m_restorationIdentifier = std::move(identifier);
  }

  // What assistive technologies call the view, in the user's language; empty: nothing of its own.
  const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
  void setAccessibilityLabel(std::string label);
  // The view whose text names this one to assistive technologies (a progress bar read as the
  // status line says it), or none. Held weakly: the named view belongs to the hierarchy.
  std::shared_ptr<UIView> accessibilityLabelledBy() const {
    return m_accessibilityLabelledBy.lock();
  }
  void setAccessibilityLabelledBy(const std::shared_ptr<UIView>& view);

  // The constraints the view owns (the controller's outlets to them are weak).
  const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const {
    return m_constraints;
  }
  void addConstraint(std::shared_ptr<NSLayoutConstraint> constraint) {
    m_constraints.push_back(std::move(constraint));
  }

  // The view's controller when it is a controller's root view; set by the controller.
  void setViewController(const std::weak_ptr<UIViewController>& controller) {
    m_viewController = controller;
  }
  std::shared_ptr<UIResponder> nextResponder() const override;

 protected:
  // Tells the presentation host that what the view shows has changed.
  void setNeedsDisplay() const;

 private:
  void resizeSubviews(CGSize oldSize);
  void autoresizeInSuperview(CGSize oldSize, CGSize newSize);

  CGRect m_bounds;
  CGRect m_frame;
  UIViewAutoresizing m_autoresizingMask = UIViewAutoresizingNone;
  std::vector<std::shared_ptr<UIView>> m_subviews;
  std::weak_ptr<UIView> m_superview;
  std::weak_ptr<UIViewController> m_viewController;
  bool m_hidden = false;
  std::optional<UIColor> m_backgroundColor;
  std::shared_ptr<CALayer> m_layer;
  std::string m_restorationIdentifier;
  std::string m_accessibilityLabel;
  std::weak_ptr<UIView> m_accessibilityLabelledBy;
  std::vector<std::shared_ptr<NSLayoutConstraint>> m_constraints;
};

}  // namespace platform
