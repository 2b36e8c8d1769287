/*
 * Checks how a bundle chooses a language, finds a string in its tables and locates its resource
 * folder. A lookup goes from the language variables to a matching localization, then to one table,
 * and falls back to the caller's value and at last to the key. The language tests set those
 * variables through a scoped object, so the machine's own locale does not decide the result. The
 * main bundle is shared by the whole process, so the test that replaces it also puts it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSBundle.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/ScopedEnvironment.h"

using platform::NSBundle;
using platform::testing::ScopedEnvironment;

namespace {

const std::string kFixtures = LUMETRA_SOURCE_DIR "/tests/platform/foundation/resources";

// Messages in `languages` (a LANGUAGE value), whatever the machine's own locale is.
void preferLanguages(ScopedEnvironment& env, const std::string& languages) {
  // LC_ALL and LC_MESSAGES outrank LANG, so both are cleared. LANG is C.UTF-8 rather than C
  // because LANGUAGE is ignored in the plain C locale; a case further down has "fr" with LANG=C
  // and gets "en".
  env.unset("LC_ALL").unset("LC_MESSAGES").set("LANG", "C.UTF-8").set("LANGUAGE", languages);
}

TEST(NSBundleTest, LookupFallsBackToTheValueThenTheKey) {
  struct Case {
    std::string languages, key, value, table, expected;
  };
  // An empty value counts as none: "Missing" with "fallback" gives "fallback", and with "" gives
  // the key itself.
  const Case cases[] = {
      {"en", "Greeting", "", "", "Hello"},
      {"fr", "Greeting", "", "", "Bonjour"},
      {"ja", "Greeting", "", "", "Hello"},                      // unmatched: the development localization
      {"fr", "Only Default", "", "", "Only Default"},           // one table per lookup, no mixing
      {"en", "Missing", "fallback", "", "fallback"},
      {"en", "Missing", "", "", "Missing"},
      {"en", "Both", "", "com.example.tests", "Both (default)"},  // the default table by name
      {"en", "Both", "", "Common", "Both (Common)"},
      {"fr", "Only Common", "<!>", "Common", "Only in Common"},  // French has no Common: English's
      {"en", "Greeting", "", "NoSuchTable", "Greeting"},
      {"en", "Greeting", "v", "../en/com.example.tests", "v"},  // a table name is not a path
  };
  // Made before the languages are set and reused for the whole table, so the lookups have to
  // follow the variables as they change.
  const NSBundle bundle("com.example.tests", kFixtures);
  for (const Case& c : cases) {
    ScopedEnvironment env;
    preferLanguages(env, c.languages);
    EXPECT_EQ(bundle.localizedStringForKey(c.key, c.value, c.table), c.expected)
        << c.languages << " " << c.key << " " << c.table;
  }
}

TEST(NSBundleTest, BrokenTableIsLoggedOnceAndCountsAsAbsent) {
  ScopedEnvironment env;
  preferLanguages(env, "de");
  platform::testing::RecordingLog log;
  const NSBundle bundle("com.example.tests", kFixtures);
  EXPECT_EQ(bundle.localizedStringForKey("Other", "", "Broken"), "Other");
  // The second lookup passes another value and gets it back, yet adds no log line: the failed
  // table is remembered, not the earlier answer.
  EXPECT_EQ(bundle.localizedStringForKey("Other", "value", "Broken"), "value");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("de/Broken.po:6:"), std::string::npos) << log.lines()[0];
}

TEST(NSBundleTest, MatchingPreferencesToLocalizations) {
  // zh-HK is the only traditional Chinese here, so Taiwan, Macau and plain Hant settle for it,
  // while zh, zh_CN and zh_SG go to zh-Hans.
  const std::vector<std::string> shipped = {"de", "en", "es", "fr", "ja", "zh-HK", "zh-Hans"};
  struct Case {
    std::vector<std::string> preferences;
    std::vector<std::string> expected;
  };
  // The result keeps the order of the preferences, leaves out those without a match and names a
  // localization once: "FR_fr" and "fr" together give a single "fr". A script named outright beats
  // the region, so zh_TW@Hans is simplified.
  const Case cases[] = {
      {{"zh_TW"}, {"zh-HK"}},
      {{"zh_HK"}, {"zh-HK"}},
      {{"zh_MO"}, {"zh-HK"}},
      {{"zh-Hant"}, {"zh-HK"}},
      {{"zh_CN"}, {"zh-Hans"}},
      {{"zh_SG"}, {"zh-Hans"}},
      {{"zh"}, {"zh-Hans"}},
      {{"zh-Hans"}, {"zh-Hans"}},
      {{"zh_TW@Hans"}, {"zh-Hans"}},
      {{"de_AT@euro"}, {"de"}},
      {{"en_GB"}, {"en"}},
      {{"ja"}, {"ja"}},
      {{"pt_BR"}, {}},
      {{"pt_BR", "es_MX", "fr"}, {"es", "fr"}},
      {{"FR_fr", "fr"}, {"fr"}},
      {{"x", "1a", ""}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NSBundle::preferredLocalizationsFromArray(shipped, c.preferences), c.expected) << c.preferences[0];
  // With both on offer the exact region wins, and the near match is not added behind it.
  EXPECT_EQ(NSBundle::preferredLocalizationsFromArray({"zh-TW", "zh-HK"}, {"zh_TW"}),
            std::vector<std::string>{"zh-TW"});
}

TEST(NSBundleTest, PreferredLocalizationFromTheEnvironment) {
  struct Case {
    std::optional<std::string> language, all, messages, lang;
    std::string first;
  };
  const auto none = std::nullopt;
  // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty variable counts as unset: "" before
  // es_ES gives "es". LANGUAGE may hold a list, so "pt:es" passes over the unmatched pt. When
  // nothing matches, the answer is "en".
  const Case cases[] = {
      {none, none, none, "zh_TW.UTF-8", "zh-HK"},
      {none, none, none, "ja_JP.UTF-8", "ja"},
      {none, none, none, "pt_BR.UTF-8", "en"},
      {"fr", none, none, "de_DE.UTF-8", "fr"},     // LANGUAGE beats LANG
      {"fr", none, none, "C", "en"},               // but not in the C locale
      {"pt:es", none, none, "C.UTF-8", "es"},
      {none, "de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8", "de"},
      {none, "", "es_ES.UTF-8", "fr_FR.UTF-8", "es"},
      {none, none, none, none, "en"},
  };
  const NSBundle shipped("com.lumetra.LumetraAction");
  for (const Case& c : cases) {
    ScopedEnvironment env;
    env.set("LANGUAGE", c.language).set("LC_ALL", c.all).set("LC_MESSAGES", c.messages).set("LANG", c.lang);
    const std::vector<std::string> preferred = shipped.preferredLocalizations();
    ASSERT_FALSE(preferred.empty());
    EXPECT_EQ(preferred[0], c.first) << c.language.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST(NSBundleTest, LookupsFromManyThreadsShareOneCache) {
  // The variables are set before the threads start, because changing the environment while other
  // threads read it is a data race.
  ScopedEnvironment env;
  preferLanguages(env, "fr");
  auto bundle = std::make_shared<NSBundle>("com.example.tests", kFixtures);
  std::vector<std::thread> threads;
  // Sized up front, so the vector never reallocates and each thread writes only its own element.
  std::vector<std::string> results(8);
  // Odd threads read the default table and even ones "Common", so two tables are in use at once.
  // French has no "Common", which sends the even threads on to English.
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        results[t] = bundle->localizedStringForKey(t % 2 ? "Greeting" : "Both", "", t % 2 ? "" : "Common");
    });
  for (std::thread& thread : threads)
    thread.join();
  for (size_t t = 0; t < results.size(); ++t)
    EXPECT_EQ(results[t], t % 2 ? "Bonjour" : "Both (Common)");
}

TEST(NSBundleTest, MainBundleIsReplaceable) {
  auto mine = std::make_shared<NSBundle>("com.example.tests", kFixtures);
  // Returns the bundle that was in place, which is needed to restore it for the tests that follow.
  auto previous = NSBundle::setMainBundle(mine);
  EXPECT_EQ(NSBundle::mainBundle(), mine);
  NSBundle::setMainBundle(previous);
  EXPECT_NE(NSBundle::mainBundle(), mine);
  EXPECT_FALSE(NSBundle::mainBundle()->bundleIdentifier().empty());
}

TEST(NSBundleTest, ResourceFolderFromTheEnvironmentWhenAbsolute) {
  ScopedEnvironment env;
  env.set("LUMETRA_RESOURCE_DIR", "/opt/lumetra/share");
  EXPECT_EQ(NSBundle::defaultResourceDirectory(), "/opt/lumetra/share");
  // A relative folder is ignored rather than resolved against the current directory.
  env.set("LUMETRA_RESOURCE_DIR", "relative/share");
  EXPECT_EQ(NSBundle::defaultResourceDirectory(), NSBundle::resourceDirectoryBesideExecutable());
}

// Run from the build tree, a program's folder leads to the source tree's resources the same way an
// installed program's leads to <prefix>/share/lumetra.
TEST(NSBundleTest, ResourceFolderBesideTheExecutableInTheBuildTree) {
  const std::string beside = NSBundle::resourceDirectoryBesideExecutable();
  EXPECT_EQ(beside, LUMETRA_BINARY_DIR "/share/lumetra");
  // canonical() resolves symbolic links, so two different spellings of one folder compare equal.
  // It throws if either path does not exist.
  EXPECT_EQ(std::filesystem::canonical(beside), std::filesystem::canonical(LUMETRA_SOURCE_DIR "/resources"));
}

}  // namespace
