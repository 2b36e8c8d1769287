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

// A view of the headless view model. Renderers read the hierarchy; a change that shows on screen
// asks the application's presentation host to draw again. Main queue only.
class UIView : public UIResponder {
 public:
  UIView();
  explicit UIView(CGRect frame);

  const CGRect& bounds() const { return m_bounds; }
  void setBounds(CGRect bounds);
  const CGRect& frame() const { return m_frame; }
  // Moves the view in its superview; the bounds take the frame's size.
  void setFrame(CGRect frame);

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
  void setRestorationIdentifier(std::string identifier) { m_restorationIdentifier = std::move(identifier); }

  // The constraints the view owns (the controller's outlets to them are weak).
  const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return m_constraints; }
  void addConstraint(std::shared_ptr<NSLayoutConstraint> constraint) {
    m_constraints.push_back(std::move(constraint));
  }

  // The view's controller when it is a controller's root view; set by the controller.
  void setViewController(const std::weak_ptr<UIViewController>& controller) { m_viewController = controller; }
  std::shared_ptr<UIResponder> nextResponder() const override;

 protected:
  // Tells the presentation host that what the view shows has changed.
  void setNeedsDisplay() const;

 private:
  CGRect m_bounds;
  CGRect m_frame;
  std::vector<std::shared_ptr<UIView>> m_subviews;
  std::weak_ptr<UIView> m_superview;
  std::weak_ptr<UIViewController> m_viewController;
  bool m_hidden = false;
  std::optional<UIColor> m_backgroundColor;
  std::shared_ptr<CALayer> m_layer;
  std::string m_restorationIdentifier;
  std::vector<std::shared_ptr<NSLayoutConstraint>> m_constraints;
};

}  // namespace platform
