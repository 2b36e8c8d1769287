/*
 * Checks the array helpers on several element types: reversing in place or into a copy, and adding
 * an object only if it is present. What counts as absent depends on the element type, so the
 * adding test goes through optionals, pointers and platform values in turn.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/extensions/NSArray+LXExtension.h"
#include "common/extensions/NSMutableArray+LXExtension.h"
#include "platform/foundation/Value.h"

namespace {

using namespace lumetra::LXExtension;
using Strings = std::vector<std::string>;

TEST(LXExtensionArrayTest, ReverseSwapsEachPairOnceAndLeavesTheMiddle) {
  const struct {
    Strings array;
    Strings reversed;
  } cases[] = {
      {{}, {}},
      {{"a"}, {"a"}},
      {{"a", "b"}, {"b", "a"}},
      {{"a", "b", "c"}, {"c", "b", "a"}},
      {{"a", "b", "c", "d"}, {"d", "c", "b", "a"}},
  };
  for (const auto& c : cases) {
    // Reversing works in place, so it gets a copy and c.array remains as input for the copying
    // form.
    Strings array = c.array;
    reverse(array);
    EXPECT_EQ(array, c.reversed);
    // The copying form answers the same and leaves its receiver alone.
    EXPECT_EQ(arraybyReversingObjectOrder(c.array), c.reversed);
  }
}

TEST(LXExtensionArrayTest, ReversesAValueArray) {
  const platform::ValueArray values = {platform::Value("a"), platform::Value::integer(2)};
  EXPECT_EQ(arraybyReversingObjectOrder(values),
            (platform::ValueArray{platform::Value::integer(2), platform::Value("a")}));
}

TEST(LXExtensionArrayTest, SafeAddObjectPassesOverAbsentObjectsOfEveryKind) {
  Strings strings;
  safeAddObject(strings, std::nullopt);
  safeAddObject(strings, "a");
  safeAddObject(strings, std::string());  // empty, but present
  EXPECT_EQ(strings, (Strings{"a", ""}));

  std::vector<std::shared_ptr<int>> pointers;
  safeAddObject(pointers, nullptr);
  safeAddObject(pointers, std::make_shared<int>(1));
  // Must be fatal, because the next line dereferences the first element.
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_EQ(*pointers[0], 1);

  // Vectors of const char* compare addresses and not text, so the same pointer is used for adding
  // and for the expected value.
  const char* const label = "label";
  std::vector<const char*> labels;
  safeAddObject(labels, nullptr);
  safeAddObject(labels, label);
  EXPECT_EQ(labels, std::vector<const char*>{label});

  // A lookup of a missing key answers the null value: absent, as in the platform's containers.
  const platform::Value dictionary(
      platform::ValueDictionary{{platform::Value("k"), platform::Value("v")}});
  platform::ValueArray values;
  safeAddObject(values, dictionary["missing"]);
  safeAddObject(values, dictionary["k"]);
  EXPECT_EQ(values, (platform::ValueArray{platform::Value("v")}));
}

}  // namespace
