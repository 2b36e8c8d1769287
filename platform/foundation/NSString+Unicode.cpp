#include "platform/foundation/NSString+Unicode.h"

#include <unicode/ubrk.h>
#include <unicode/unorm.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "platform/base/Check.h"

namespace platform {

namespace {

// Text ICU cannot take: longer than its int32 lengths or not UTF-8. Such text is compared as bytes.
std::optional<std::u16string> toUTF16(std::string_view text) {
  if (text.size() > INT32_MAX / 2)
    return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    return std::nullopt;
  std::u16string out(static_cast<size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status))
    return std::nullopt;
  return out;
}

std::string toUTF8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, text.data(), static_cast<int32_t>(text.size()), &status);
  std::string out(static_cast<size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  return U_SUCCESS(status) ? out : std::string();
}

// Runs an ICU transform of the preflight-then-fill kind.
template <typename Transform>
std::u16string transformed(const std::u16string& text, Transform transform) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t units = transform(nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    return text;
  std::u16string out(static_cast<size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  transform(out.data(), units, &status);
  return U_SUCCESS(status) ? out : text;
}

std::u16string nfd(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status))
    return text;
  return transformed(text, [&](UChar* out, int32_t capacity, UErrorCode* error) {
    return unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), out, capacity, error);
  });
}

// A place in UTF-8 text, in bytes and in the UTF-16 units before it.
struct TextPosition {
  size_t byte = 0;
  size_t unit = 0;
};

// The UTF-16 units of the character at `byte`, and where the next one starts. An ill-formed
// sequence counts as one replacement character, as length() counts it.
size_t nextCharacter(std::string_view text, size_t& byte) {
  UChar32 c = 0;
  U8_NEXT(text.data(), byte, text.size(), c);
  return c > 0xFFFF ? 2 : 1;
}

// Moves over whole characters for as long as the next one ends at or before `unit`.
TextPosition advance(std::string_view text, TextPosition from, size_t unit) {
  while (from.byte < text.size()) {
    size_t next = from.byte;
    const size_t units = nextCharacter(text, next);
    if (from.unit + units > unit)
      break;
    from = {next, from.unit + units};
  }
  return from;
}

size_t unitsIn(std::string_view text) {
  size_t units = 0;
  for (size_t byte = 0; byte < text.size();)
    units += nextCharacter(text, byte);
  return units;
}

struct CloseBreakIterator {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct CloseText {
  void operator()(UText* text) const { utext_close(text); }
};

NSComparisonResult byteOrder(std::string_view a, std::string_view b) {
  const int result = a.compare(b);
  return result < 0 ? NSOrderedAscending : result > 0 ? NSOrderedDescending : NSOrderedSame;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  return toUTF16(text).has_value();
}

size_t length(std::string_view text) {
  if (text.size() > INT32_MAX)
    return text.size();
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  return static_cast<size_t>(units);
}

NSComparisonResult compare(std::string_view a, std::string_view b, unsigned options) {
  const std::optional<std::u16string> x = toUTF16(a);
  const std::optional<std::u16string> y = toUTF16(b);
  if (!x || !y)
    return byteOrder(a, b);
  uint32_t icuOptions = 0;
  if (options & NSCaseInsensitiveSearch)
    icuOptions |= U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t result = unorm_compare(x->data(), static_cast<int32_t>(x->size()), y->data(),
                                       static_cast<int32_t>(y->size()), icuOptions, &status);
  if (U_FAILURE(status))
    return byteOrder(a, b);
  return result < 0 ? NSOrderedAscending : result > 0 ? NSOrderedDescending : NSOrderedSame;
}

std::string foldedKey(std::string_view text) {
  // ASCII is its own normal form and folds to its lower case: most file names take this path, and
  // a folder of a hundred thousand of them is keyed without a round trip through ICU.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const std::optional<std::u16string> units = toUTF16(text);
  if (!units) {
    // 0xFF never occurs in UTF-8, so such a key never equals the key of valid text.
    return "\xFF" + std::string(text);
  }
  const std::u16string decomposed = nfd(*units);
  const std::u16string folded = transformed(decomposed, [&](UChar* out, int32_t capacity, UErrorCode* error) {
    return u_strFoldCase(out, capacity, decomposed.data(), static_cast<int32_t>(decomposed.size()),
                         U_FOLD_CASE_DEFAULT, error);
  });
  return toUTF8(nfd(folded));
}

std::string lowercaseString(std::string_view text) {
  const std::optional<std::u16string> units = toUTF16(text);
  if (!units) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return toUTF8(transformed(*units, [&](UChar* out, int32_t capacity, UErrorCode* error) {
    return u_strToLower(out, capacity, units->data(), static_cast<int32_t>(units->size()), "", error);
  }));
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.starts_with(prefix);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.ends_with(suffix);
}

void enumerateSubstringsInRange(std::string_view text,
                                NSRange range,
                                unsigned options,
                                const NSStringEnumerationBlock& block) {
  LX_CHECK((options & 0xFF) == NSStringEnumerationByComposedCharacterSequences);
  const TextPosition begin = advance(text, {}, range.location);
  TextPosition end = advance(text, begin, range.location + range.length);
  if (end.unit < range.location + range.length && end.byte < text.size()) {
    // The range ends inside a character of two units: it takes the whole character.
    end.unit += nextCharacter(text, end.byte);
  }
  LX_CHECK(end.unit >= range.location + range.length);
  if (begin.byte == end.byte)
    return;
  // The break iterator counts in 32-bit offsets; text of 2 GB is beyond any caller of this.
  LX_CHECK(end.byte - begin.byte <= INT32_MAX);

  // ICU walks the UTF-8 bytes in place, and its offsets are byte offsets into the range.
  const std::string_view piece = text.substr(begin.byte, end.byte - begin.byte);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UText, CloseText> utext(
      utext_openUTF8(nullptr, piece.data(), static_cast<int64_t>(piece.size()), &status));
  const std::unique_ptr<UBreakIterator, CloseBreakIterator> iterator(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_SUCCESS(status))
    ubrk_setUText(iterator.get(), utext.get(), &status);
  // Only a missing ICU data file fails here, and then no text could be handled at all.
  LX_CHECK(U_SUCCESS(status));

  const auto between = [&](int32_t from, int32_t to) {
    return piece.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  };
  bool stop = false;
  if (options & NSStringEnumerationReverse) {
    size_t unit = end.unit;
    for (int32_t to = ubrk_last(iterator.get()), from = ubrk_previous(iterator.get());
         from != UBRK_DONE && !stop; to = from, from = ubrk_previous(iterator.get())) {
      const std::string_view substring = between(from, to);
      const size_t units = unitsIn(substring);
      unit -= units;
      block(substring, {unit, units}, {unit, units}, stop);
    }
    return;
  }
  size_t unit = begin.unit;
  for (int32_t from = ubrk_first(iterator.get()), to = ubrk_next(iterator.get());
       to != UBRK_DONE && !stop; from = to, to = ubrk_next(iterator.get())) {
    const std::string_view substring = between(from, to);
    const size_t units = unitsIn(substring);
    block(substring, {unit, units}, {unit, units}, stop);
    unit += units;
  }
}

}  // namespace platform
