#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/NSRange.h"

namespace platform {

// Text is UTF-8 inside; these give it the platform's string semantics. Text that is not valid
// UTF-8 (a file name may be anything but NUL and '/') is handled as bytes, so that two different
// such names never count as equal.

enum NSComparisonResult { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };
enum NSStringCompareOptions : unsigned { NSCaseInsensitiveSearch = 1 };

bool isValidUTF8(std::string_view text);

// The length in UTF-16 code units, as the platform measures text (an invalid byte counts as one).
size_t length(std::string_view text);

// Compares in UTF-16 code-unit order with canonically equivalent forms counting as equal (a
// precomposed "é" equals "e" with a combining accent); with NSCaseInsensitiveSearch, letter case
// is ignored too (full case folding).
NSComparisonResult compare(std::string_view a, std::string_view b, unsigned options = 0);

// A key for `text` under compare(..., NSCaseInsensitiveSearch): two texts have the same key exactly
// when they compare the same, so a set of keys answers "is this name taken" without a scan.
std::string foldedKey(std::string_view text);

// Lower case by the language-neutral rules.
std::string lowercaseString(std::string_view text);

// Literal byte comparisons. As on the platform, the empty text is nobody's prefix or suffix.
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// What enumerateSubstringsInRange walks by, and in which direction. Walking by composed character
// sequences is the one kind offered.
enum NSStringEnumerationOptions : unsigned {
  NSStringEnumerationByComposedCharacterSequences = 2,
  NSStringEnumerationReverse = 1u << 8,
};
// Gets each piece as UTF-8 bytes of the text and its range in UTF-16 units (a composed sequence
// encloses nothing more, so both ranges are the same); setting `stop` ends the walk.
using NSStringEnumerationBlock = std::function<
    void(std::string_view substring, NSRange substringRange, NSRange enclosingRange, bool& stop)>;

// Walks `range` of `text` (UTF-16 units) one user-perceived character at a time: a base with its
// combining marks, a pair of surrogates, an emoji sequence with its modifiers and joiners, or a
// flag of two regional indicators each come whole, with their bytes unchanged; invalid bytes are
// characters of their own, counted as length() counts them. An edge of `range` inside a
// character that takes two units widens the range to the whole character; a range past the end
// of the text is a programming error. Safe from any thread.
void enumerateSubstringsInRange(std::string_view text,
                                NSRange range,
                                unsigned options,
                                const NSStringEnumerationBlock& block);

}  // namespace platform
