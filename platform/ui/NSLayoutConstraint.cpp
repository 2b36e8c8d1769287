/*
 * Applies a new constant directly to the view's frame, changing only the constrained dimension;
 * without a view, only the constant is stored.
 */
#include "platform/ui/NSLayoutConstraint.h"

#include "platform/ui/UIView.h"

namespace platform {

void NSLayoutConstraint::setConstant(double constant) {
  m_constant = constant;
  auto item = m_item.lock();
  if (!item)
    return;
  CGRect frame = item->frame();
  if (m_attribute == Attribute::Width)
    frame.size.width = constant;
  else
    frame.size.height = constant;
  item->setFrame(frame);
}

}  // namespace platform
