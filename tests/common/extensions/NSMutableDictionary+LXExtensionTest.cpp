/*
 * Checks that the dictionary helpers store an entry only when both key and object are present, on
 * a standard map and on the platform's value dictionary. One helper changes an existing
 * dictionary, the other builds a new one and answers nothing at all if either part is absent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/extensions/NSDictionary+LXExtension.h"
#include "common/extensions/NSMutableDictionary+LXExtension.h"
#include "platform/foundation/Value.h"

namespace {

using namespace lumetra::LXExtension;
using platform::Value;
using platform::ValueDictionary;
using Names = std::unordered_map<std::string, std::shared_ptr<int>>;

TEST(LXExtensionDictionaryTest, SafeSetObjectSetsOnlyWhenBothArePresentAndKeepsTheOldEntry) {
  // Shared pointers compare by address, so comparing with `one` shows that the very same object is
  // still stored, not merely an equal number.
  auto one = std::make_shared<int>(1);
  Names names{{"k", one}};
  safeSetObject(names, nullptr, "k");
  safeSetObject(names, std::make_shared<int>(2), std::nullopt);
  EXPECT_EQ(names, (Names{{"k", one}}));
  auto three = std::make_shared<int>(3);
  // With both parts present, an existing entry is replaced and a new one added.
  safeSetObject(names, three, "k");
  safeSetObject(names, three, "l");
  EXPECT_EQ(names, (Names{{"k", three}, {"l", three}}));

  // For platform values the null Value plays the absent part, as object or as key.
  ValueDictionary values{{Value("k"), Value("v")}};
  safeSetObject(values, Value(), Value("k"));
  safeSetObject(values, Value("w"), Value());
  EXPECT_EQ(values, (ValueDictionary{{Value("k"), Value("v")}}));
}

TEST(LXExtensionDictionaryTest, SafeDictionaryWithObjectAnswersNoneRatherThanAnEmptyDictionary) {
  EXPECT_EQ(safeDictionaryWithObject<ValueDictionary>(Value("v"), Value("k")),
            (ValueDictionary{{Value("k"), Value("v")}}));
  EXPECT_EQ(safeDictionaryWithObject<ValueDictionary>(Value("v"), Value()), std::nullopt);
  EXPECT_EQ(safeDictionaryWithObject<ValueDictionary>(Value(), Value("k")), std::nullopt);
  using Counts = std::unordered_map<std::string, int>;
  // A plain 0 is a present object: absence is not judged by whether the value is zero.
  EXPECT_EQ(safeDictionaryWithObject<Counts>(0, "zero"), (Counts{{"zero", 0}}));
  EXPECT_EQ(safeDictionaryWithObject<Counts>(1, std::nullopt), std::nullopt);
}

}  // namespace
