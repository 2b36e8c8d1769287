#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/extensions/NSString+LXExtension.h"

namespace {

using namespace lumetra::LXExtension;

TEST(LXExtensionStringTest, ReversedKeepsEveryUserPerceivedCharacterWhole) {
  const std::string eAcute = "e\xCC\x81";                           // e + combining acute
  const std::string stacked = "a\xCC\x8A\xCC\xA3";                  // a + ring above + dot below
  const std::string camera = "\xF0\x9F\x93\xB7";                    // beyond the basic plane
  const std::string waveDark = "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBF";  // waving hand + skin tone
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
  const std::string flagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // regional indicators F R
  const std::string flagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // D E
  const struct {
    std::string text;
    std::string reversed;
  } cases[] = {
      {"", ""},
      {"abc", "cba"},
      {"caf" + eAcute + "!", "!" + eAcute + "fac"},
      {"x" + stacked + "y", "y" + stacked + "x"},
      {"1" + camera + "2", "2" + camera + "1"},
      {"\xE5\x86\x99\xE7\x9C\x9F", "\xE7\x9C\x9F\xE5\x86\x99"},  // 写真 → 真写
      {waveDark + "!" + family, family + "!" + waveDark},
      {flagFR + flagDE, flagDE + flagFR},  // pairs of indicators stay paired
      {"a\r\nb", "b\r\na"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reversed(c.text), c.reversed) << c.text;
    EXPECT_EQ(reversed(c.reversed), c.text) << c.text;
  }
}

TEST(LXExtensionStringTest, IsNotEqualIsTrueForAnAbsentOrDifferentText) {
  EXPECT_TRUE(isNotEqual("a", std::nullopt));
  EXPECT_TRUE(isNotEqual("", std::nullopt));
  EXPECT_FALSE(isNotEqual("", ""));
  EXPECT_FALSE(isNotEqual("caf\xC3\xA9", std::string("caf\xC3\xA9")));
  EXPECT_TRUE(isNotEqual("a", "A"));
  // Equality is unit for unit: canonically equivalent forms still differ.
  EXPECT_TRUE(isNotEqual("caf\xC3\xA9", "cafe\xCC\x81"));
}

}  // namespace
