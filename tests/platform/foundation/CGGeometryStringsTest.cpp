/*
 * Checks that sizes are written as "{width, height}" and read back unchanged, and that malformed
 * or non-finite text reads as the zero size.
 */
#include "platform/foundation/CGGeometryStrings.h"

#include <gtest/gtest.h>

using platform::CGSize;
using platform::CGSizeFromString;
using platform::NSStringFromCGSize;

namespace {

TEST(CGGeometryStringsTest, WritesAndReadsSizes) {
  const struct {
    CGSize size;
    const char* text;
  } cases[] = {
      {{6000, 4000}, "{6000, 4000}"},
      {{0, 0}, "{0, 0}"},
      {{1.5, 0.1}, "{1.5, 0.1}"},
      {{-2, 1e21}, "{-2, 1e+21}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSStringFromCGSize(c.size), c.text);
    EXPECT_EQ(CGSizeFromString(c.text), c.size) << c.text;
  }
}

TEST(CGGeometryStringsTest, AnythingElseReadsAsZero) {
  // Spaces around the braces, numbers and comma are allowed.
  EXPECT_EQ(CGSizeFromString(" { 6000 ,4000 } "), (CGSize{6000, 4000}));
  // One bad part discards the whole size: "{nan, 1}" gives {0, 0}, not {0, 1}. 1e999 is too large
  // for a double and is refused like "inf".
  for (const char* text : {"", "{6000}", "6000, 4000", "{6000, 4000", "{6000; 4000}",
                           "{6000, 4000} x", "{a, b}", "{nan, 1}", "{inf, 1}", "{1e999, 1}"})
    EXPECT_EQ(CGSizeFromString(text), (CGSize{0, 0})) << text;
}

}  // namespace
