/*
 * Turns the locale variables of the environment into one locale identifier and an ordered list of
 * message languages. Both methods start from the same variable lookup and test for "C" and "POSIX"
 * twice, before and after the codeset is cut, because "C.UTF-8" shows itself as the C locale only
 * then.
 */
#include "platform/foundation/NSLocale.h"

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

// The locale that decides the language of messages.
std::string messagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value)
      return value;
  }
  return "C";
}

bool isCLocale(std::string_view locale) {
  return locale == "C" || locale == "POSIX";
}

// "fr_FR.UTF-8@euro" → "fr_FR@euro".
std::string withoutCodeset(std::string_view locale) {
  const size_t dot = locale.find('.');
  if (dot == std::string_view::npos)
    return std::string(locale);
  const size_t at = locale.find('@', dot);
  std::string out(locale.substr(0, dot));
  if (at != std::string_view::npos)
    out += locale.substr(at);
  return out;
}

}  // namespace

NSLocale NSLocale::currentLocale() {
  const std::string locale = messagesLocale();
  if (isCLocale(locale))
    return NSLocale("en_US_POSIX");
  std::string identifier = withoutCodeset(locale);
  // A modifier goes too: "de_AT.UTF-8@euro" has become "de_AT@euro" and now ends as "de_AT".
  // Without an "@", find gives npos and the whole text stays.
  identifier = identifier.substr(0, identifier.find('@'));
  return NSLocale(identifier.empty() || isCLocale(identifier) ? "en_US_POSIX" : identifier);
}

std::vector<std::string> NSLocale::preferredLanguages() {
  const std::string locale = messagesLocale();
  if (isCLocale(locale))
    return {};
  std::vector<std::string> languages;
  const char* language = std::getenv("LANGUAGE");
  if (language && *language) {
    std::string_view rest(language);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string entry = withoutCodeset(rest.substr(0, colon));
      if (!entry.empty() && !isCLocale(entry))
        languages.push_back(entry);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    // A LANGUAGE made up only of empty, "C" or "POSIX" entries, such as ":C", gives no list, so
    // the locale itself decides below.
    if (!languages.empty())
      return languages;
  }
  const std::string entry = withoutCodeset(locale);
  if (!entry.empty() && !isCLocale(entry))
    languages.push_back(entry);
  return languages;
}

}  // namespace platform
