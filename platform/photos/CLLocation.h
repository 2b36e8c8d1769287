#pragma once

namespace platform {

// Where on Earth a picture was taken, in degrees.
struct CLLocation {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const CLLocation&) const = default;
};

}  // namespace platform
