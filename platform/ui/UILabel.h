/*
 * Holds a label's text; setting it requests a redraw even when the text is the same.
 */
#pragma once

#include <string>

#include "platform/ui/UIView.h"

namespace platform {

class UILabel : public UIView {
 public:
  using UIView::UIView;

  const std::string& text() const { return m_text; }
  void setText(std::string text) {
    m_text = std::move(text);
    setNeedsDisplay();
  }

 private:
  std::string m_text;
};

}  // namespace platform
