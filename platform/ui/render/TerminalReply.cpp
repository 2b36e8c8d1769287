/*
 * Reads a typed line and matches it to a button of an alert. Both the reply and the accepted words
 * go through the same folding before they are compared, and a reply that is not a number is tried
 * as yes or no.
 */
#include "platform/ui/render/TerminalReply.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/NSBundle.h"
#include "platform/ui/UIAlertController.h"

namespace platform {

namespace {

constexpr const char* kTable = "Terminal";
// Keys of the table: the answers of each kind, separated by "|".
constexpr const char* kYesWords = "y|yes";
constexpr const char* kNoWords = "n|no";

// Folds case and compatibility forms ("ＹＥＳ", "Ｊａ" and "yes", "ja" are the same reply) and
// trims the spaces around, the ideographic space included.
std::string normalized(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // If the folding data can't be loaded, the text is still trimmed and compared as typed.
  if (U_SUCCESS(status))
    unicode = fold->normalize(unicode, status);
  int32_t start = 0, end = unicode.length();
  while (start < end && u_isUWhiteSpace(unicode.char32At(start)))
    start = unicode.moveIndex32(start, 1);
  while (end > start && u_isUWhiteSpace(unicode.char32At(unicode.moveIndex32(end, -1))))
    end = unicode.moveIndex32(end, -1);
  std::string out;
  unicode.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

bool isOneOf(const std::string& reply, const std::string& words) {
  // For "y|yes" the words start at 0 and 2; the last one sets `bar` to the size, 5, so `start`
  // becomes 6 and the loop ends.
  for (size_t start = 0; start <= words.size();) {
    size_t bar = words.find('|', start);
    if (bar == std::string::npos)
      bar = words.size();
    const std::string word = normalized(std::string_view(words).substr(start, bar - start));
    if (!word.empty() && word == reply)
      return true;
    start = bar + 1;
  }
  return false;
}

bool isOneOfKind(const std::string& reply, const char* key) {
  const std::string translated = NSBundle::mainBundle()->localizedStringForKey(key, "", kTable);
  return isOneOf(reply, translated) || isOneOf(reply, key);
}

}  // namespace

std::optional<std::string> TerminalReply::readLine(int fd) {
  constexpr size_t kLongestLine = 1024;
  // Stays unset until a byte arrives, so a bare Enter gives an empty string while the end of input
  // gives nothing.
  std::optional<std::string> line;
  for (;;) {
    char c;
    const ssize_t count = ::read(fd, &c, 1);
    if (count < 0 && errno == EINTR)
      continue;
    // A read error counts as the end of input; a line cut short by either is still returned.
    if (count <= 0)
      return line;
    if (!line)
      line.emplace();
    if (c == '\n')
      return line;
    // Bytes past the limit are still read up to the newline, or they would be taken as the next
    // reply.
    if (line->size() < kLongestLine)
      *line += c;
  }
}

std::optional<bool> TerminalReply::yesOrNo(std::string_view reply) {
  const std::string text = normalized(reply);
  if (text.empty())
    return std::nullopt;
  const bool yes = isOneOfKind(text, kYesWords);
  const bool no = isOneOfKind(text, kNoWords);
  if (yes == no)  // neither, or a word a translation gives both meanings
    return std::nullopt;
  return yes;
}

std::shared_ptr<UIAlertAction> TerminalReply::actionForReply(const UIAlertController& alert,
                                                             std::string_view reply) {
  const auto& actions = alert.actions();
  if (actions.size() == 1)
    return actions.front();
  const std::string text = normalized(reply);
  // Folding has already made full-width digits ASCII, and three digits at most keep `stoul` within
  // range. A number outside the list, such as 3 for two buttons, picks nothing.
  if (!text.empty() && text.size() <= 3 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const size_t number = std::stoul(text);
    return number >= 1 && number <= actions.size() ? actions[number - 1] : nullptr;
  }
  const std::optional<bool> yes = yesOrNo(text);
  const auto cancels = std::count_if(actions.begin(), actions.end(), [](const auto& action) {
    return action->style() == UIAlertActionStyle::Cancel;
  });
  if (!yes || actions.size() != 2 || cancels != 1)
    return nullptr;
  for (const auto& action : actions) {
    // Yes picks the button that isn't Cancel (false != true), no the one that is (true != false).
    if ((action->style() == UIAlertActionStyle::Cancel) != *yes)
      return action;
  }
  return nullptr;
}

}  // namespace platform
