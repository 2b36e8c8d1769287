#pragma once

#include "platform/ui/UIView.h"

namespace platform {

// A view whose content may be larger than its bounds.
class UIScrollView : public UIView {
 public:
  using UIView::UIView;

  const CGSize& contentSize() const { return m_contentSize; }
  void setContentSize(CGSize size) { m_contentSize = size; }

 private:
  CGSize m_contentSize;
};

}  // namespace platform
