/*
 * Drives the name-based input access of CIFilter through a small subclass that binds three names
 * to its own fields. Values written by name are read back both by name and straight from the
 * field, defaults come from the dictionary the subclass returns, and a name that was not bound
 * must end the process.
 */
#include "platform/coreimage/CIFilter.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A filter with an image and two numbers, one of which has a default.
class TestFilter : public CIFilter {
 public:
  // The order of these calls matters: inputKeys() is expected to list the names as they were
  // bound.
  TestFilter() {
    bindInput(kCIInputImageKey, &m_image);
    bindInput("inputAmount", &m_amount);
    bindInput("inputRadius", &m_radius);
  }

  ValueDictionary attributes() const override {
    return {{Value("inputAmount"), Value(ValueDictionary{{Value(kCIAttributeDefault), Value::real(0.25)},
                                                         {Value(kCIAttributeMin), Value::real(0)}})},
            {Value("inputRadius"), Value(ValueDictionary{{Value(kCIAttributeMin), Value::real(1)}})}};
  }
  CIImageRef outputImage() override { return nullptr; }

  const CIFilterValue& amount() const { return m_amount; }

 private:
  CIFilterValue m_image;
  CIFilterValue m_amount;
  CIFilterValue m_radius;
};

TEST(CIFilterTest, InputsAreSetAndReadByName) {
  TestFilter filter;
  EXPECT_EQ(filter.inputKeys(), (std::vector<std::string>{"inputImage", "inputAmount", "inputRadius"}));
  EXPECT_EQ(std::get<Value>(filter.valueForKey("inputRadius")), Value());

  filter.setValue(Value::real(0.75), "inputAmount");
  EXPECT_EQ(std::get<Value>(filter.amount()), Value::real(0.75));
  EXPECT_EQ(std::get<Value>(filter.valueForKey("inputAmount")), Value::real(0.75));

  const auto image = std::make_shared<CIImage>(CGRectMake(0, 0, 2, 2));
  filter.setValue(CIImageRef(image), kCIInputImageKey);
  EXPECT_EQ(std::get<CIImageRef>(filter.valueForKey(kCIInputImageKey)), image);
}

TEST(CIFilterTest, SetDefaultsSetsOnlyTheInputsThatHaveOne) {
  TestFilter filter;
  filter.setValue(Value::real(9), "inputRadius");
  // The image has no attributes and the radius only a minimum, so neither may change: the 9 set
  // above must survive and not become the minimum of 1.
  filter.setDefaults();
  EXPECT_EQ(std::get<Value>(filter.valueForKey("inputAmount")), Value::real(0.25));
  EXPECT_EQ(std::get<Value>(filter.valueForKey("inputRadius")), Value::real(9));
  EXPECT_EQ(std::get<Value>(filter.valueForKey(kCIInputImageKey)), Value());
}

TEST(CIFilterDeathTest, AnUnknownInputStopsTheProcess) {
  TestFilter filter;
  // This spelling lacks an "n" and so was not bound. EXPECT_DEATH also requires "slot" in the
  // dying process's error output.
  EXPECT_DEATH(filter.setValue(Value::real(1), "inputAmout"), "slot");
  EXPECT_DEATH(filter.valueForKey("inputColor"), "slot");
}

}  // namespace
}  // namespace platform
