/*
 * Works out a picture's size in points and draws it upright. The bitmap stays as stored, and the
 * orientation is applied each time it is needed.
 */
#include "platform/ui/UIImage.h"

#include "platform/base/Check.h"
#include "platform/imageio/CGImage.h"
#include "platform/imageio/codecs/Orientation.h"
#include "platform/ui/UIGraphics.h"

namespace platform {

UIImage::UIImage(std::shared_ptr<const platform::CGImage> bitmap,
                 UIImageOrientation orientation,
                 double scale)
    : m_bitmap(std::move(bitmap)), m_orientation(orientation), m_scale(scale) {
  // `size` divides by the scale; this refuses zero, negative and NaN values.
  LX_CHECK(scale > 0);
}

CGSize UIImage::size() const {
  const CGSize pixels{double(CGImageGetWidth(m_bitmap)), double(CGImageGetHeight(m_bitmap))};
  // Relies on the enum's order: values 5 to 8 are the quarter turns. A 4000 x 3000 bitmap marked
  // Right at scale 2 measures 1500 x 2000 points.
  const bool quarterTurn = m_orientation >= UIImageOrientation::LeftMirrored;
  return quarterTurn ? CGSize{pixels.height / m_scale, pixels.width / m_scale}
                     : CGSize{pixels.width / m_scale, pixels.height / m_scale};
}

void UIImage::drawInRect(CGRect rect, CGBlendMode blendMode, double alpha) const {
  const CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context || !m_bitmap)
    return;
  const CGImageRef upright =
      m_orientation == UIImageOrientation::Up
          ? m_bitmap
          : codecs::applyOrientation(m_bitmap, static_cast<int>(m_orientation));
  if (upright)
    context->drawImage(rect, *upright, blendMode, alpha);
}

}  // namespace platform
