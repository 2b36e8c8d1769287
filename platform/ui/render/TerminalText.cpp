#include "platform/ui/render/TerminalText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/base/Check.h"

namespace platform {

namespace {

int codePointWidth(UChar32 c) {
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:  // zero-width joiners and spaces, direction marks
    case U_CONTROL_CHAR:
      return 0;
    default:
      break;
  }
  const auto eastAsianWidth =
      static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  return eastAsianWidth == U_EA_WIDE || eastAsianWidth == U_EA_FULLWIDTH ? 2 : 1;
}

// Calls `visit(utf8, columns)` for each user-perceived character, in order, until it answers false.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  LX_CHECK(U_SUCCESS(status) && characters);  // only a broken ICU installation lacks the rules
  characters->setText(unicode);
  for (int32_t start = characters->first(), end = characters->next();
       end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
    // A character's width is its base's: the marks that follow it sit in the same cells.
    int width = 0;
    for (int32_t i = start; i < end; i = unicode.moveIndex32(i, 1)) {
      width = codePointWidth(unicode.char32At(i));
      if (width > 0)
        break;
    }
    std::string utf8;
    unicode.tempSubStringBetween(start, end).toUTF8String(utf8);
    if (!visit(utf8, width))
      return;
  }
}

}  // namespace

size_t TerminalText::displayWidth(std::string_view text) {
  size_t width = 0;
  forEachCharacter(text, [&](const std::string&, int columns) {
    width += static_cast<size_t>(columns);
    return true;
  });
  return width;
}

std::string TerminalText::fitToColumns(std::string_view text, size_t columns) {
  std::string fitted;
  size_t used = 0;
  forEachCharacter(text, [&](const std::string& character, int width) {
    if (used + static_cast<size_t>(width) > columns)
      return false;
    used += static_cast<size_t>(width);
    fitted += character;
    return true;
  });
  return fitted;
}

}  // namespace platform
