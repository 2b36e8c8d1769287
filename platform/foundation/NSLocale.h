#pragma once

#include <string>
#include <vector>

namespace platform {

// The user's locale as the environment gives it. Only the environment is read: the process's C
// locale is left alone, so numbers keep formatting with a "." everywhere.
class NSLocale {
 public:
  static NSLocale currentLocale();

  // The languages the user wants messages in, most wanted first, as the environment names them
  // without a codeset ("fr", "zh_TW", "de_AT@euro"): the entries of LANGUAGE, else the first of
  // LC_ALL, LC_MESSAGES and LANG that is set and not empty. LANGUAGE is ignored while that locale
  // is "C" or "POSIX"; those two mean no preference at all.
  static std::vector<std::string> preferredLanguages();

  // "fr_FR", or "en_US_POSIX" for the C locale.
  const std::string& localeIdentifier() const { return m_localeIdentifier; }

 private:
  explicit NSLocale(std::string localeIdentifier) : m_localeIdentifier(std::move(localeIdentifier)) {}
  std::string m_localeIdentifier;
};

}  // namespace platform
