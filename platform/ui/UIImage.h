#pragma once

#include <memory>

namespace platform {

class CGImage;

// How a bitmap must be turned to stand upright, as EXIF numbers it (1 = up … 8).
enum class UIImageOrientation { Up = 1, UpMirrored, Down, DownMirrored, LeftMirrored, Right, RightMirrored, Left };

// An in-memory picture: a bitmap and the orientation it should be shown in.
class UIImage {
 public:
  explicit UIImage(std::shared_ptr<const platform::CGImage> bitmap,
                   UIImageOrientation orientation = UIImageOrientation::Up)
      : m_bitmap(std::move(bitmap)), m_orientation(orientation) {}

  const std::shared_ptr<const platform::CGImage>& CGImage() const { return m_bitmap; }
  UIImageOrientation imageOrientation() const { return m_orientation; }

 private:
  std::shared_ptr<const platform::CGImage> m_bitmap;
  UIImageOrientation m_orientation;
};

}  // namespace platform
