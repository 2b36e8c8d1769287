/*
 * Hands the stored colour to the context on top of the calling thread's stack.
 */
#include "platform/ui/UIColor.h"

#include "platform/ui/UIGraphics.h"

namespace platform {

void UIColor::setFill() const {
  if (const CGContextRef context = UIGraphicsGetCurrentContext())
    context->setFillColor(m_color);
}

}  // namespace platform
