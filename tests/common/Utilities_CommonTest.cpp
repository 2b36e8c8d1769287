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

const std::string kFixtures = LUMETRA_SOURCE_DIR "/tests/platform/foundation/resources";

TEST(UtilitiesCommonTest, LocalizedStringLooksInTheDefaultTableThenCommonThenGivesTheKey) {
  ScopedEnvironment env;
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
    EXPECT_EQ(localizedStringAndWarn(c.key, true), c.expected) << c.key;
    EXPECT_EQ(localizedStringAndWarn(c.key, false), c.expected) << c.key;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(UtilitiesCommonTest, ShippedTablesReachTheUser) {
  ScopedEnvironment env;
  env.unset("LC_ALL").unset("LC_MESSAGES").unset("LANGUAGE").set("LANG", "de_DE.UTF-8");
  ScopedMainBundle bundle("com.lumetra.LumetraAction", LUMETRA_SOURCE_DIR "/resources");
  EXPECT_EQ(localizedString("Cancel"), "Abbrechen");      // from Common
  EXPECT_EQ(localizedString("Unnamed"), "Unbenannt");     // from the program's own table
  EXPECT_EQ(localizedString("Sent to Lumetra"), "Sent to Lumetra");
}

class LanguageCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumetra-language-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    m_folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // The code for a bundle that ships exactly `localization`, for a user who asks for it.
  LanguageCode codeFor(const std::string& localization) {
    std::filesystem::create_directories(m_folder + "/" + localization + "/strings/" + localization);
    ScopedEnvironment env;
    env.unset("LC_ALL").unset("LC_MESSAGES").set("LANG", "C.UTF-8").set("LANGUAGE", localization);
    ScopedMainBundle bundle("com.example.tests", m_folder + "/" + localization);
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
  EXPECT_EQ(layer->path()->boundingBox(), platform::CGRectMake(0, 0, 100, 50));
  EXPECT_EQ(layer->path()->cornerWidth(), 8);
  EXPECT_EQ(layer->path()->cornerHeight(), 8);
}

TEST(UtilitiesCommonTest, MainQueueWorkRunsAfterTheCurrentItemInOrder) {
  platform::testing::TaskEnvironment env;
  std::vector<std::string> order;
  platform::DispatchQueue::main()->async([&] {
    lumetra::dispatch_async_main_queue([&] { order.push_back("first"); });
    lumetra::dispatch_async_main_queue([&] { order.push_back("second"); });
    order.push_back("current");
  });
  std::thread([&] { lumetra::dispatch_async_main_queue([&] { order.push_back("from a thread"); }); }).join();
  env.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"current", "from a thread", "first", "second"}));
}

}  // namespace
