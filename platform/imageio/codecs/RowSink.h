#pragma once

#include <cstdint>

#include "platform/foundation/Value.h"

namespace platform::codecs {

// How a decoder lays out the rows it hands over: 8 bits per component.
enum class RowLayout { RGB, RGBA, RGBAPremultiplied };

// Where a decoder puts what it decodes, one row at a time from the top, so that a picture can be
// scaled while it is decoded and never has to exist at full size.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Called once, before any row, with the size of what will be decoded. False refuses it: the
  // decoder then stops and fails.
  [[nodiscard]] virtual bool begin(uint32_t width, uint32_t height, RowLayout layout) = 0;
  // The picture's ICC profile, when it has one; may come at any time before the last row.
  virtual void setICCProfile(Bytes profile) = 0;
  // Exactly `height` calls follow a successful begin; each row holds width pixels.
  virtual void pushRow(const uint8_t* row) = 0;
};

}  // namespace platform::codecs
