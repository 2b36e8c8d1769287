/*
 * Checks how NSObject names itself in descriptions and how it stores, replaces and releases values
 * associated with it by key.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString+Format.h"

namespace sample::inner {
// Sits in a nested named namespace so the test can see the qualifiers dropped.
class Thing : public platform::NSObject {};
}  // namespace sample::inner

namespace {

using platform::NSObject;

class Subthing : public sample::inner::Thing {};

// Only the outer name loses its namespace; the template argument keeps its own.
template <typename T>
class Box : public NSObject {};

TEST(NSObjectTest, DescriptionNamesTheDynamicClassWithoutNamespaceAndTheAddress) {
  const Subthing subthing;
  // Describing through a base reference must still give Subthing.
  const sample::inner::Thing& asBase = subthing;
  const auto address = platform::stringWithFormat("%p", static_cast<const void*>(&subthing));
  EXPECT_EQ(address.substr(0, 2), "0x");
  EXPECT_EQ(asBase.description(), "<Subthing: " + address + ">");
  EXPECT_EQ(sample::inner::Thing().className(), "Thing");
  EXPECT_EQ(Box<sample::inner::Thing>().className(), "Box<sample::inner::Thing>");
}

TEST(NSObjectTest, AssociatedObjectsAreKeptPerKeyReplacedAndRemoved) {
  // Keys count by address: both hold 0, yet they are distinct.
  static const char kFirst = 0;
  static const char kSecond = 0;
  NSObject object;
  EXPECT_EQ(object.associatedObject(&kFirst), nullptr);
  // Stored as std::string, since any_cast needs the exact type and would reject a literal's
  // pointer.
  object.setAssociatedObject(&kFirst, std::string("one"));
  object.setAssociatedObject(&kSecond, 2);
  object.setAssociatedObject(&kFirst, std::string("uno"));
  EXPECT_EQ(std::any_cast<std::string>(*object.associatedObject(&kFirst)), "uno");
  EXPECT_EQ(std::any_cast<int>(*object.associatedObject(&kSecond)), 2);
  // An empty any removes the entry.
  object.setAssociatedObject(&kFirst, std::any());
  EXPECT_EQ(object.associatedObject(&kFirst), nullptr);
  EXPECT_EQ(std::any_cast<int>(*object.associatedObject(&kSecond)), 2);
}

TEST(NSObjectTest, AnAssociatedObjectIsHeldStronglyAndDiesWithItsObject) {
  static const char kKey = 0;
  auto value = std::make_shared<int>(7);
  const std::weak_ptr<int> watch = value;
  auto object = std::make_unique<NSObject>();
  // Moved, because a copy left in `value` would keep the integer alive past the reset.
  object->setAssociatedObject(&kKey, std::move(value));
  EXPECT_FALSE(watch.expired());
  object.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
