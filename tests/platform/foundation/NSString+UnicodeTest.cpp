/*
 * Checks text functions that take UTF-8 strings but count in UTF-16 units, compare without regard
 * to composed or decomposed form, and walk a string by whole characters. Many literals are spelled
 * as bytes so that the form under test is certain. Comparison and folded keys are run over the
 * same pairs because a set of keys has to give the same answer as a direct comparison. The later
 * tests gather the enumerated pieces in a vector through one helper and compare text and ranges
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/foundation/NSString+Unicode.h"

using namespace platform;

namespace {

const std::string kComposedE = "\xC3\xA9";       // é, one code point
const std::string kDecomposedE = "e\xCC\x81";    // e + combining acute accent

TEST(NSStringUnicodeTest, LengthCountsUTF16Units) {
  EXPECT_EQ(length(""), 0u);
  EXPECT_EQ(length("abc"), 3u);
  EXPECT_EQ(length(kComposedE), 1u);
  EXPECT_EQ(length(kDecomposedE), 2u);
  EXPECT_EQ(length("写真"), 2u);
  EXPECT_EQ(length("\xF0\x9F\x93\xB7"), 2u);  // 📷 lies beyond the basic plane: a surrogate pair
  // A byte that is not valid UTF-8 counts as one unit, which keeps lengths and ranges defined for
  // such strings.
  EXPECT_EQ(length("a\xFF"), 2u);
}

TEST(NSStringUnicodeTest, CaseInsensitiveComparisonAndFoldedKeysAgree) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"IMG_0042.DNG", "img_0042.dng", true},
      {"caf" + kComposedE + ".jpg", "CAF" + kDecomposedE + ".JPG", true},
      {kComposedE, "\xC3\x89", true},                  // É
      {"stra\xC3\x9F" "e", "STRASSE", true},           // ß folds to ss
      {"\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\xB1", true},  // Σ and σ
      {"a.jpg", "a-1.jpg", false},
      {"e", kComposedE, false},                        // the accent is not case
      {"\xEF\xAC\x81", "fi", true},                    // the ligature ﬁ folds to "fi"
      {"bad\xFF", "BAD\xFF", false},                   // not UTF-8: bytes, exactly
      {"bad\xFF", "bad\xFF", true},
      {"bad\xFF", "bad\xEF\xBF\xBD", false},           // never equal to its replacement character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare(c.a, c.b, NSCaseInsensitiveSearch) == NSOrderedSame, c.same) << c.a << " / " << c.b;
    // Must match the comparison above for each pair; otherwise a name found equal by one would be
    // missed in a set built with the other.
    EXPECT_EQ(foldedKey(c.a) == foldedKey(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(NSStringUnicodeTest, ComparisonWithoutOptionsKeepsCaseButNotTheForm) {
  EXPECT_EQ(compare(kComposedE, kDecomposedE), NSOrderedSame);
  EXPECT_EQ(compare("a", "A"), NSOrderedDescending);
  EXPECT_EQ(compare("a", "b"), NSOrderedAscending);
  // Digits are compared one by one and not as numbers: '2' is greater than '1', so "a-2.jpg" comes
  // after "a-10.jpg".
  EXPECT_EQ(compare("a-2.jpg", "a-10.jpg", NSCaseInsensitiveSearch), NSOrderedDescending);
}

TEST(NSStringUnicodeTest, FoldedKeysAnswerWhetherANameIsTaken) {
  // The set stores folded keys, so a name has to be folded before it is looked up; the raw name
  // would miss.
  const std::unordered_set<std::string> taken = {foldedKey("a.jpg"), foldedKey("A-1.JPG"),
                                                 foldedKey("R" + kComposedE + "sum" + kComposedE + ".txt")};
  EXPECT_TRUE(taken.count(foldedKey("A.JPG")));
  EXPECT_TRUE(taken.count(foldedKey("a-1.jpg")));
  EXPECT_TRUE(taken.count(foldedKey("r" + kDecomposedE + "sum" + kDecomposedE + ".TXT")));
  EXPECT_FALSE(taken.count(foldedKey("a-2.jpg")));
}

TEST(NSStringUnicodeTest, LowercaseAndLiteralAffixes) {
  EXPECT_EQ(lowercaseString("IMG.DNG"), "img.dng");
  EXPECT_EQ(lowercaseString("\xC3\x89T\xC3\x89"), kComposedE + "t" + kComposedE);  // ÉTÉ
  EXPECT_EQ(lowercaseString("\xC4\xB0"), "i\xCC\x87");  // İ by the language-neutral rules
  // An invalid byte does not stop the ASCII letters from being lowered, and it comes through
  // unchanged.
  EXPECT_EQ(lowercaseString("ABC\xFF"), "abc\xFF");
  EXPECT_TRUE(hasPrefix("lumetra://edit", "lumetra://"));
  EXPECT_TRUE(hasSuffix("photo.jpg", ".jpg"));
  EXPECT_FALSE(hasSuffix("photo.JPG", ".jpg"));
  // An empty affix is never found, unlike with std::string::starts_with, which accepts it.
  EXPECT_FALSE(hasPrefix("abc", ""));
  EXPECT_FALSE(hasSuffix("abc", ""));
  EXPECT_FALSE(hasPrefix(kDecomposedE, kComposedE));  // literal: forms are not folded
}

}  // namespace

namespace {

struct Piece {
  std::string text;
  NSRange range;
  bool operator==(const Piece&) const = default;
};

// Collects what an enumeration delivers, in the order delivered, copying each view into a string
// of its own. It leaves the stop flag alone, so the walk runs to the end of the range, and it
// checks on each call that the enclosing range adds nothing to the piece's own.
std::vector<Piece> pieces(const std::string& text, NSRange range, unsigned options) {
  std::vector<Piece> out;
  enumerateSubstringsInRange(
      text, range, options,
      [&](std::string_view substring, NSRange substringRange, NSRange enclosingRange, bool&) {
        EXPECT_EQ(substringRange, enclosingRange);
        out.push_back({std::string(substring), substringRange});
      });
  return out;
}

const std::string kCamera = "\xF0\x9F\x93\xB7";  // 📷, a surrogate pair

TEST(NSStringUnicodeTest, ComposedSequencesComeWholeWithTheirUTF16Ranges) {
  const std::string text = "a" + kDecomposedE + kCamera + "b";
  // Positions are UTF-16 units: the letter takes unit 0, the decomposed letter units 1 and 2, the
  // camera's surrogate pair units 3 and 4, and the last letter unit 5, six in all.
  const std::vector<Piece> forward = {
      {"a", {0, 1}}, {kDecomposedE, {1, 2}}, {kCamera, {3, 2}}, {"b", {5, 1}}};
  EXPECT_EQ(pieces(text, {0, 6}, NSStringEnumerationByComposedCharacterSequences), forward);
  // Walking in reverse changes only the order; the pieces and their ranges stay as they were.
  const std::vector<Piece> backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(pieces(text, {0, 6},
                   NSStringEnumerationByComposedCharacterSequences | NSStringEnumerationReverse),
            backward);
}

TEST(NSStringUnicodeTest, EnumerationKeepsToTheRangeAndStopsWhenAsked) {
  const std::string text = "ab" + kCamera + "cd";
  EXPECT_EQ(pieces(text, {1, 3}, NSStringEnumerationByComposedCharacterSequences),
            (std::vector<Piece>{{"b", {1, 1}}, {kCamera, {2, 2}}}));
  // An edge inside the surrogate pair takes in the whole character.
  EXPECT_EQ(pieces(text, {3, 2},
                   NSStringEnumerationByComposedCharacterSequences | NSStringEnumerationReverse),
            (std::vector<Piece>{{"c", {4, 1}}, {kCamera, {2, 2}}}));
  // An empty range at the very end, where 6 is the length of the text, is valid and yields
  // nothing.
  EXPECT_TRUE(pieces(text, {6, 0}, NSStringEnumerationByComposedCharacterSequences).empty());

  std::vector<std::string> seen;
  enumerateSubstringsInRange(text, {0, 6}, NSStringEnumerationByComposedCharacterSequences,
                             [&](std::string_view substring, NSRange, NSRange, bool& stop) {
                               seen.emplace_back(substring);
                               // Set during the second call, the flag prevents a third, while the
                               // second piece has already been taken.
                               stop = seen.size() == 2;
                             });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(NSStringUnicodeTest, InvalidBytesAreCountedAsLengthCountsThem) {
  // The literal is split because 'b' is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  const std::string text =
      "a\xFF"
      "b";
  const std::vector<Piece> found =
      pieces(text, {0, length(text)}, NSStringEnumerationByComposedCharacterSequences);
  EXPECT_EQ(found, (std::vector<Piece>{{"a", {0, 1}}, {"\xFF", {1, 1}}, {"b", {2, 1}}}));
}

TEST(NSStringUnicodeTest, ARangePastTheEndIsAProgrammingError) {
  // The range ends at unit 3 but the text has only 2. The call has to end the process with a
  // message containing "range"; it neither clamps the range nor returns.
  EXPECT_DEATH(pieces("ab", {1, 2}, NSStringEnumerationByComposedCharacterSequences), "range");
}

}  // namespace
