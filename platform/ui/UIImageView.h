/*
 * Holds one shared picture, which may be null; replacing it requests a redraw, which goes out only
 * while the view is in a window.
 */
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

namespace platform {

class UIImageView : public UIView {
 public:
  using UIView::UIView;

  const std::shared_ptr<UIImage>& image() const { return m_image; }
  void setImage(std::shared_ptr<UIImage> image) {
    m_image = std::move(image);
    setNeedsDisplay();
  }

 private:
  std::shared_ptr<UIImage> m_image;
};

}  // namespace platform
