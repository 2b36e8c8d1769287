#pragma once

#include <memory>

#include "platform/foundation/CGGeometry.h"
#include "platform/foundation/Value.h"

namespace platform {

// An image as image processing sees it: the rectangle it covers, in pixels, and the properties
// (metadata) of the file it came from. Immutable; shared by reference.
class CIImage {
 public:
  explicit CIImage(CGRect extent, Value properties = Value(ValueDictionary{}))
      : m_extent(extent), m_properties(std::move(properties)) {}

  const CGRect& extent() const { return m_extent; }
  // A dictionary, as an image source gives the properties of an image.
  const Value& properties() const { return m_properties; }

 private:
  CGRect m_extent;
  Value m_properties;
};

using CIImageRef = std::shared_ptr<const CIImage>;

}  // namespace platform
