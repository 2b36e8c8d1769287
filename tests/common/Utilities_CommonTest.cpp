/*
 * Checks the common free functions: localized text, language codes, size and rectangle helpers,
 * the rounded layer, main-queue dispatch and the descrambling of stored text. Localization depends
 * on process-wide state, so those tests put the environment variables and the main bundle in place
 * through scoped objects before they ask for anything. The descrambler tests produce their own
 * input with a small inverse function, and the death tests run broken input in a child process.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/Utilities_Common.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"

using namespace lumetra;
using platform::testing::ScopedEnvironment;
using platform::testing::ScopedMainBundle;

namespace {

// The macro must expand to a string literal, since it is joined to the next literal at compile
// time.
const std::string kFixtures = LUMETRA_SOURCE_DIR "/tests/platform/foundation/resources";

TEST(UtilitiesCommonTest, LocalizedStringLooksInTheDefaultTableThenCommonThenGivesTheKey) {
  ScopedEnvironment env;
  // LC_ALL outranks LC_MESSAGES, which outranks LANG. The first two are removed so that the locale
  // of the machine running the test cannot decide the language.
  env.unset("LC_ALL").unset("LC_MESSAGES").set("LANG", "C.UTF-8").set("LANGUAGE", "en");
  ScopedMainBundle bundle("com.example.tests", kFixtures);
  platform::testing::RecordingLog log;
  struct Case {
    std::string key, expected;
  };
  const Case cases[] = {
      {"Both", "Both (default)"},
      {"Only Default", "Only in the default table"},
      {"Only Common", "Only in Common"},
      {"Neither", "Neither"},
      {"Sentinel In Default", "From Common"},  // "<!>" as a translation counts as absent
      {"Sentinel In Both", "Sentinel In Both"},
      {"both", "both"},  // keys are exact
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localizedString(c.key), c.expected) << c.key;
    // The flag must change neither the answer nor, as checked after the loop, the log: even `true`
    // with the missing key "Neither" writes no line.
    EXPECT_EQ(localizedStringAndWarn(c.key, true), c.expected) << c.key;
    EXPECT_EQ(localizedStringAndWarn(c.key, false), c.expected) << c.key;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(UtilitiesCommonTest, ShippedTablesReachTheUser) {
  ScopedEnvironment env;
  // With LANGUAGE unset as well, LANG alone asks for German here.
  env.unset("LC_ALL").unset("LC_MESSAGES").unset("LANGUAGE").set("LANG", "de_DE.UTF-8");
  ScopedMainBundle bundle("com.lumetra.LumetraAction", LUMETRA_SOURCE_DIR "/resources");
  EXPECT_EQ(localizedString("Cancel"), "Abbrechen");      // from Common
  EXPECT_EQ(localizedString("Unnamed"), "Unbenannt");     // from the program's own table
  EXPECT_EQ(localizedString("Sent to Lumetra"), "Sent to Lumetra");
}

// Gives each test a temporary folder in which codeFor builds one small bundle per localization.
class LanguageCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/lumetra-language-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    m_folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // The code for a bundle that ships exactly `localization`, for a user who asks for it.
  LanguageCode codeFor(const std::string& localization) {
    // For "zh-HK" this makes <folder>/zh-HK/strings/zh-HK. The outer level keeps the bundles
    // apart, so localizations from earlier calls are not on offer; the inner folder stays empty,
    // as its name is enough.
    std::filesystem::create_directories(m_folder + "/" + localization + "/strings/" + localization);
    ScopedEnvironment env;
    env.unset("LC_ALL").unset("LC_MESSAGES").set("LANG", "C.UTF-8").set("LANGUAGE", localization);
    ScopedMainBundle bundle("com.example.tests", m_folder + "/" + localization);
    // Evaluated while the scoped environment and bundle are still in force; both end on return. As
    // one process asks for many languages in turn, the answer must not be remembered from the
    // first call.
    return currentLanguageCode();
  }

  std::string m_folder;
};

TEST_F(LanguageCodeTest, ExactNamesOnly) {
  struct Case {
    std::string localization;
    LanguageCode code;
  };
  const Case cases[] = {
      {"en", LanguageCodeEnglish},         {"fr", LanguageCodeFrench},
      {"de", LanguageCodeGerman},          {"zh-HK", LanguageCodeChineseHongKong},
      {"zh-Hans", LanguageCodeChineseSimplified}, {"es", LanguageCodeSpanish},
      {"ja", LanguageCodeOther},           {"zh-Hant", LanguageCodeOther},
      {"pt-BR", LanguageCodeOther},        {"en-GB", LanguageCodeOther},
      {"EN", LanguageCodeOther},           {"Fr", LanguageCodeOther},
      {"zh-hk", LanguageCodeOther},        {"ZH-HANS", LanguageCodeOther},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codeFor(c.localization), c.code) << c.localization;
  EXPECT_EQ(LanguageCodeSpanish, 5);  // sent as a number
}

TEST(UtilitiesCommonTest, SizeTextAndRectangles) {
  EXPECT_EQ(NSStringFromSize2({1, 2.5}), "(1.000, 2.500)");
  EXPECT_EQ(NSStringFromSize2({0, 0}), "(0.000, 0.000)");
  // Three decimals, rounded and not cut off: 1.23456 gives 1.235.
  EXPECT_EQ(NSStringFromSize2({1.23456, 2}), "(1.235, 2.000)");
  EXPECT_EQ(NSStringFromSize2({6000, 4000}), "(6000.000, 4000.000)");
  EXPECT_EQ(CGRectMakeWithOriginAndSize({20, 30}, {100, 50}), platform::CGRectMake(20, 30, 100, 50));
}

}  // namespace

namespace {

TEST(UtilitiesCommonTest, RoundRectLayerIgnoresTheOriginAndRoundsByEight) {
  const platform::CGColor black{0, 0, 0, 0.85};
  const auto layer = lumetra::roundRectLayer(black, platform::CGRectMake(20, 30, 100, 50));
  ASSERT_TRUE(layer->fillColor());
  EXPECT_EQ(*layer->fillColor(), black);
  ASSERT_TRUE(layer->path());
  // The size is kept but the origin (20, 30) is dropped: the path lies in the layer's own
  // coordinates.
  EXPECT_EQ(layer->path()->boundingBox(), platform::CGRectMake(0, 0, 100, 50));
  EXPECT_EQ(layer->path()->cornerWidth(), 8);
  EXPECT_EQ(layer->path()->cornerHeight(), 8);
}

TEST(UtilitiesCommonTest, MainQueueWorkRunsAfterTheCurrentItemInOrder) {
  platform::testing::TaskEnvironment env;
  std::vector<std::string> order;
  // Nothing queued here runs before runUntilIdle. This block waits first, and the thread's block
  // joins behind it. When this one runs, it queues "first" and "second" behind the thread's block
  // and then records "current" itself, hence the order expected below.
  platform::DispatchQueue::main()->async([&] {
    lumetra::dispatch_async_main_queue([&] { order.push_back("first"); });
    lumetra::dispatch_async_main_queue([&] { order.push_back("second"); });
    order.push_back("current");
  });
  // join() makes sure the thread's block is queued before the queue starts to run. The thread only
  // queues; it does not touch `order`.
  std::thread([&] { lumetra::dispatch_async_main_queue([&] { order.push_back("from a thread"); }); }).join();
  env.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"current", "from a thread", "first", "second"}));
}

}  // namespace

namespace {

// Stores `plain` as the library keeps kernel sources: each byte plus the key byte at its place.
std::vector<uint8_t> scrambled(const std::string& plain, const std::string& key) {
  std::vector<uint8_t> stored(plain.size());
  // With the key "Kx9", "abc" becomes 97+75, 98+120 and 99+57, that is 172, 218 and 156. Text and
  // key are 7-bit, so a sum is at most 254 and fits the byte. The key may be empty only if the
  // text is too, because of the remainder.
  for (size_t i = 0; i < plain.size(); ++i)
    stored[i] = static_cast<uint8_t>(plain[i] + key[i % key.size()]);
  return stored;
}

TEST(DescramblerTest, KeyIsRepeatedWholeUntilItCoversTheLength) {
  struct Case {
    std::string key;
    int64_t length;
    std::string expected;
  };
  // The results fit length / key size + 1 whole keys in integer arithmetic: 4 / 3 + 1 is two keys,
  // and -5 / 3 + 1 is none.
  const Case cases[] = {
      {"abc", 0, "abc"},        // still one key for nothing
      {"abc", 2, "abc"},
      {"abc", 3, "abcabc"},     // a multiple of the key gets one key more
      {"abc", 4, "abcabc"},
      {"abc", 7, "abcabcabc"},
      {"abc", -5, ""},          // nothing to cover
      {"", 0, ""},              // an empty key covers a length of 0 and no more
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyForLength(c.key, c.length), c.expected) << c.key << " " << c.length;
  const std::string key23 = "q7LmX2vR9tKw4ZpN8cYh3Jd";
  // 4960 / 23 is 215, and one more key makes 216 × 23 = 4968 characters. The last key therefore
  // starts at 4945.
  const std::string stretched = keyForLength(key23, 4960);
  EXPECT_EQ(stretched.size(), 4968u);  // 216 keys
  EXPECT_EQ(stretched.substr(4945), key23);
}

TEST(DescramblerTest, GivesBackThePlainText) {
  const std::string key = "Kx9";
  struct Case {
    std::string plain, expected;
  };
  // Texts with control or zero bytes state their size, since a string built from the bare literal
  // would stop at the zero.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},                          // exactly one key long
      {"float4 x = (float4)(1.0f);\n", "float4 x = (float4)(1.0f);\n"},
      {std::string("\x7F\x01~", 3), std::string("\x7F\x01~", 3)},  // the ends of 7-bit
      {std::string("ab\0cd", 5), "ab"},        // a zero byte ends the text
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> stored = scrambled(c.plain, key);
    EXPECT_EQ(processString(stored.data(), static_cast<int32_t>(stored.size()), key), c.expected)
        << c.plain;
  }
  // Stored bytes above 127 are the normal case: 'z' + 'z' is 244.
  const std::vector<uint8_t> high = scrambled("zz", "zz");
  EXPECT_EQ(high[0], 244);
  EXPECT_EQ(processString(high.data(), 2, "zz"), "zz");
}

TEST(DescramblerDeathTest, InconsistentDataOrKeyStopsTheProcessNamingTheCheck) {
  // The first byte is sound in both arrays, 172 - 75 = 97, so it is the second that trips the
  // check: 74 - 120 is -46, and 248 - 120 is 128, which as a signed 8-bit number is -128.
  const uint8_t below[] = {'a' + 'K', 'J'};         // 'J' < 'x': wraps to 210
  const uint8_t farAbove[] = {'a' + 'K', 'x' + 128};  // 128 over its key byte
  // Builds the pattern that the child's error output must match. Conditions are regular
  // expressions, hence the escaped dots, and any line number is accepted so that the checks may
  // move within their source.
  const auto report = [](const char* function, const char* condition) {
    return std::string("Assertion failure in ") + function + ", [^\n]*Utilities_Common\\.cpp:[0-9]+: " +
           condition;
  };
  EXPECT_DEATH(keyForLength("", 1), report("keyForLength", "fullKey\\.length >= length"));
  // The key is stretched before any byte is read, so an empty key is reported by keyForLength even
  // when processString was called.
  EXPECT_DEATH(processString(below, 1, ""), report("keyForLength", "fullKey\\.length >= length"));
  EXPECT_DEATH(processString(below, 2, "Kx"), report("processString", "val >= 0"));
  EXPECT_DEATH(processString(farAbove, 2, "Kx"), report("processString", "val >= 0"));
  EXPECT_DEATH(processString(below, -1, "Kx"), report("processString", "finalOutput"));
}

}  // namespace
