#pragma once

#include <memory>
#include <string>

namespace platform {

class UIView;

// A layout constraint of one view's dimension; its constant is what controllers adjust.
class NSLayoutConstraint {
 public:
  enum class Attribute { Width, Height };

  NSLayoutConstraint(std::weak_ptr<UIView> item, Attribute attribute, double constant)
      : m_item(std::move(item)), m_attribute(attribute), m_constant(constant) {}

  std::shared_ptr<UIView> firstItem() const { return m_item.lock(); }
  Attribute firstAttribute() const { return m_attribute; }
  double constant() const { return m_constant; }
  // Sets the constant and lays the item out to it at once, the view model having no layout pass:
  // the item takes the size (UIView::setSizeInSuperview) and its subviews follow their masks.
  void setConstant(double constant);

 private:
  std::weak_ptr<UIView> m_item;
  Attribute m_attribute;
  double m_constant;
};

}  // namespace platform
