#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/coreimage/CIImage.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

namespace platform {

// Keys of a filter's attribute dictionaries, one dictionary per input.
inline constexpr const char* kCIAttributeMin = "CIAttributeMin";
inline constexpr const char* kCIAttributeSliderMin = "CIAttributeSliderMin";
inline constexpr const char* kCIAttributeSliderMax = "CIAttributeSliderMax";
inline constexpr const char* kCIAttributeMax = "CIAttributeMax";
inline constexpr const char* kCIAttributeDefault = "CIAttributeDefault";
inline constexpr const char* kCIAttributeIdentity = "CIAttributeIdentity";
inline constexpr const char* kCIAttributeType = "CIAttributeType";
inline constexpr const char* kCIAttributeTypeScalar = "CIAttributeTypeScalar";
inline constexpr const char* kCIInputImageKey = "inputImage";

// What an input holds: a value (a number, usually; a null value when unset) or an image.
using CIFilterValue = std::variant<Value, CIImageRef>;

// An image filter: named inputs, and an output image computed from them on each read. A filter
// instance is used from one thread at a time.
class CIFilter : public NSObject {
 public:
  CIFilter() = default;
  CIFilter(const CIFilter&) = delete;
  CIFilter& operator=(const CIFilter&) = delete;

  // Stores `value` in the input named `key`. Setting an input the filter does not have is a
  // programming error and stops the process.
  void setValue(CIFilterValue value, const std::string& key);
  // The input named `key`; a null value when unset. An unknown key stops the process.
  const CIFilterValue& valueForKey(const std::string& key) const;
  // The names of the inputs, in the order the filter declares them.
  std::vector<std::string> inputKeys() const;

  // Sets each input that has a kCIAttributeDefault in attributes() to that default.
  virtual void setDefaults();
  // One dictionary per input that has attributes, keyed by the input's name; none by default.
  virtual ValueDictionary attributes() const { return {}; }
  // The filtered image, or nullptr when the inputs make none.
  virtual CIImageRef outputImage() = 0;

 protected:
  // Makes the member `slot` the input named `key`; called by constructors, in declaration order.
  void bindInput(std::string key, CIFilterValue* slot);

 private:
  CIFilterValue* slotForKey(const std::string& key) const;

  std::vector<std::pair<std::string, CIFilterValue*>> m_inputs;
};

}  // namespace platform
