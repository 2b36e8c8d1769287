#pragma once

namespace platform {

// A colour in device RGB with alpha, components 0…1.
struct CGColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  bool operator==(const CGColor&) const = default;
};

}  // namespace platform
