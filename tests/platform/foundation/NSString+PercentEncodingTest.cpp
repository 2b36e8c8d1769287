/*
 * Checks percent-encoding against two sets of allowed characters, and decoding as its inverse.
 * Each text is encoded with both sets, and the stricter result is then decoded and must give the
 * text back. Decoding a malformed escape yields no value at all, not a partly decoded string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString+PercentEncoding.h"

using platform::NSCharacterSet;
using platform::stringByAddingPercentEncodingWithAllowedCharacters;
using platform::stringByRemovingPercentEncoding;

namespace {

TEST(PercentEncodingTest, QueryAllowedAndQueryValueSets) {
  // The two results differ only for characters that separate the parts of a query: "R&D/a+b=c.jpg"
  // passes unchanged through the first set and becomes "R%26D/a%2Bb%3Dc.jpg" with the second.
  struct Case {
    std::string text;
    std::string query;
    std::string value;
  };
  // The expectations were produced by Python's urllib.parse.quote with the same safe sets.
  const Case cases[] = {
      {"/home/ana/Docs/My Photo #1.jpg", "/home/ana/Docs/My%20Photo%20%231.jpg",
       "/home/ana/Docs/My%20Photo%20%231.jpg"},
      {"/home/ana/R&D/a+b=c.jpg", "/home/ana/R&D/a+b=c.jpg", "/home/ana/R%26D/a%2Bb%3Dc.jpg"},
      {"/home/ana/100%.jpg", "/home/ana/100%25.jpg", "/home/ana/100%25.jpg"},
      {"/home/ana/été/写真.HEIC", "/home/ana/%C3%A9t%C3%A9/%E5%86%99%E7%9C%9F.HEIC",
       "/home/ana/%C3%A9t%C3%A9/%E5%86%99%E7%9C%9F.HEIC"},
      {"a\\b\"c<>[]{}|^`", "a%5Cb%22c%3C%3E%5B%5D%7B%7D%7C%5E%60", "a%5Cb%22c%3C%3E%5B%5D%7B%7D%7C%5E%60"},
      {"-._~!$'()*,;:@/?", "-._~!$'()*,;:@/?", "-._~!$'()*,;:@/?"},
      {std::string("nul\0tab\tdel\x7f", 12), "nul%00tab%09del%7F", "nul%00tab%09del%7F"},
      {"bad\xff\xfe.jpg", "bad%FF%FE.jpg", "bad%FF%FE.jpg"},  // not UTF-8: byte by byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters(c.text, NSCharacterSet::URLQueryAllowedCharacterSet()),
              c.query);
    const std::string value =
        stringByAddingPercentEncodingWithAllowedCharacters(c.text, NSCharacterSet::URLQueryValueAllowedCharacterSet());
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(stringByRemovingPercentEncoding(value), c.text);
  }
}

TEST(PercentEncodingTest, EveryByteRoundTripsThroughTheValueSet) {
  std::string all;
  // The counter is an int because a char could never reach 256 to end the loop. The string starts
  // with a zero byte, so encoder and decoder must go by length and not stop at a terminator.
  for (int c = 0; c < 256; ++c)
    all += static_cast<char>(c);
  const std::string encoded =
      stringByAddingPercentEncodingWithAllowedCharacters(all, NSCharacterSet::URLQueryValueAllowedCharacterSet());
  // An unescaped one of these would split or alter a query when the value is put into it.
  EXPECT_EQ(encoded.find_first_of("&=+# "), std::string::npos);
  EXPECT_EQ(stringByRemovingPercentEncoding(encoded), all);
}

TEST(PercentEncodingTest, DecodingRefusesBrokenEscapes) {
  // Hexadecimal digits are accepted in either case.
  EXPECT_EQ(stringByRemovingPercentEncoding("a%2fb%2Fc"), "a/b/c");
  EXPECT_EQ(stringByRemovingPercentEncoding("plain+text"), "plain+text");  // '+' is no space here
  // Each of these has a percent sign without two hexadecimal digits behind it. In "%%41" the first
  // sign is followed by "%4", so the valid "%41" after it does not save the string.
  for (const char* broken : {"%", "a%2", "%zz", "%%41", "50%"})
    EXPECT_EQ(stringByRemovingPercentEncoding(broken), std::nullopt) << broken;
}

}  // namespace
