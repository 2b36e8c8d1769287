/*
 * Runs one table of locale environment settings through NSLocale and checks the list of preferred
 * languages and the current locale's identifier for each.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSLocale.h"
#include "platform/testing/ScopedEnvironment.h"

using platform::NSLocale;

namespace {

TEST(NSLocaleTest, PreferredLanguagesFollowTheMessageVariables) {
  // The first four members are LANGUAGE, LC_ALL, LC_MESSAGES and LANG, where nullopt means not
  // set.
  struct Case {
    std::optional<std::string> language, all, messages, lang;
    std::vector<std::string> preferred;
    std::string identifier;
  };
  const auto none = std::nullopt;
  // LANGUAGE affects only the preferred list, so "::pt_BR:" with LANG en_US.UTF-8 keeps the
  // identifier en_US. The codeset is dropped from both results, while a modifier such as @euro
  // stays in the list only.
  const Case cases[] = {
      {none, none, none, "fr_FR.UTF-8", {"fr_FR"}, "fr_FR"},
      {"de:fr", none, none, "C.UTF-8", {"de", "fr"}, "en_US_POSIX"},  // C.UTF-8 is not "C"
      {"de:fr", none, none, "C", {}, "en_US_POSIX"},                  // LANGUAGE is off in C
      {"de:fr", none, "POSIX", "fr_FR.UTF-8", {}, "en_US_POSIX"},
      {"de", none, none, none, {}, "en_US_POSIX"},                    // no locale at all is C
      {none, "zh_HK.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", {"zh_HK"}, "zh_HK"},
      {none, "", "ja_JP.UTF-8", "de_DE.UTF-8", {"ja_JP"}, "ja_JP"},   // set but empty is unset
      {"", none, none, "es_ES.UTF-8", {"es_ES"}, "es_ES"},
      {"::pt_BR:", none, none, "en_US.UTF-8", {"pt_BR"}, "en_US"},
      {none, none, none, "de_AT.UTF-8@euro", {"de_AT@euro"}, "de_AT"},
  };
  for (const Case& c : cases) {
    platform::testing::ScopedEnvironment env;
    // All four are given in each row, so results do not depend on the machine's own locale.
    env.set("LANGUAGE", c.language).set("LC_ALL", c.all).set("LC_MESSAGES", c.messages).set("LANG", c.lang);
    EXPECT_EQ(NSLocale::preferredLanguages(), c.preferred) << c.lang.value_or("-");
    EXPECT_EQ(NSLocale::currentLocale().localeIdentifier(), c.identifier) << c.lang.value_or("-");
  }
}

}  // namespace
