/*
 * Resizes a constrained view along one dimension, keeping the other from its current frame; once
 * the view is gone, only the constant changes.
 */
#include "platform/ui/NSLayoutConstraint.h"

#include "platform/ui/UIView.h"

namespace platform {

void NSLayoutConstraint::setConstant(double constant) {
  m_constant = constant;
  auto item = m_item.lock();
  if (!item)
    return;
  CGSize size = item->frame().size;
  if (m_attribute == Attribute::Width)
    size.width = constant;
  else
    size.height = constant;
  item->setSizeInSuperview(size);
}

}  // namespace platform
