#pragma once

#include "platform/ui/UIView.h"

namespace platform {

// A progress bar; its value runs from 0.0 to 1.0 in single precision.
class UIProgressView : public UIView {
 public:
  using UIView::UIView;

  float progress() const { return m_progress; }
  void setProgress(float progress) {
    m_progress = progress;
    setNeedsDisplay();
  }

 private:
  float m_progress = 0;
};

}  // namespace platform
