/*
 * Draws 200 UUIDs and checks their upper-case version 4 layout and that none repeats.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/foundation/NSUUID.h"

namespace {

TEST(NSUUIDTest, StandardUpperCaseVersion4Form) {
  // The literal 4 is the version; 8, 9, A or B holds the variant.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string text = platform::NSUUID().UUIDString();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
