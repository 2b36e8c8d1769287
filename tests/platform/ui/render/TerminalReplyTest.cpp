/*
 * Checks how a typed line becomes an answer, with no renderer or keyboard involved. yesOrNo reads
 * a reply as yes, no or neither in the language the environment selects, and actionForReply turns
 * a reply into one of an alert's buttons, or none. Each test walks a table of replies and names
 * the failing row through SCOPED_TRACE. The environment has to be set before a reply is read,
 * since the same letters can mean different things in different languages.
 */
#include "platform/ui/render/TerminalReply.h"

#include <gtest/gtest.h>

#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/ui/UIAlertController.h"

namespace platform {
namespace {

TEST(TerminalReplyTest, YesAndNoInTheWordsOfTheUsersLanguage) {
  testing::ScopedMainBundle bundle("com.example.Reply", NSBundle::defaultResourceDirectory());
  testing::ScopedEnvironment environment;
  // LC_ALL takes precedence over LANG, so a value inherited from the shell is removed first.
  environment.set("LC_ALL", std::nullopt).set("LANG", "C.UTF-8");
  const struct {
    const char* language;
    const char* reply;
    // Neither yes nor no is a result of its own: "o" gives nothing in English but true in French.
    std::optional<bool> yes;
  } cases[] = {
      {"en", "y", true},
      {"en", " YES ", true},
      {"en", "No", false},
      {"en", "", std::nullopt},
      {"en", "o", std::nullopt},
      {"en", "yes please", std::nullopt},
      {"en", "\uFF59\uFF45\uFF53", true},  // full-width letters
      {"fr", "o", true},
      {"fr", "OUI", true},
      {"fr", "non", false},
      {"fr", "yes", true},  // English is understood everywhere
      {"de", "J", true},
      {"de", "ja", true},
      {"de", "Nein", false},
      {"es", "s", true},
      {"es", "S\u00CD", true},
      {"es", "si", true},
      {"es", "si\u0301", true},  // the accent typed as a combining mark
      {"es", "no", false},
      {"ja", "\u306F\u3044", true},                     // はい
      {"ja", "\u3000\u3044\u3044\u3048\u3000", false},  // いいえ between ideographic spaces
      {"zh-Hans", "\u662F", true},
      {"zh-Hans", "\u5426", false},
      {"zh-HK", "\u4FC2", true},
      {"zh-HK", "\u5514\u4FC2", false},
      {"de", "oui", std::nullopt},  // another language's word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " \"" + c.reply + "\"");
    // The language changes between rows within one process, so a language remembered from the
    // first call would fail the later rows.
    environment.set("LANGUAGE", c.language);
    EXPECT_EQ(TerminalReply::yesOrNo(c.reply), c.yes);
  }
}

TEST(TerminalReplyTest, AReplyPicksAButtonByItsNumberOrByYesAndNo) {
  testing::ScopedEnvironment environment;
  environment.set("LC_ALL", std::nullopt).set("LANG", "C.UTF-8").set("LANGUAGE", "en");
  auto choice =
      UIAlertController::alertControllerWithTitle("T", "M", UIAlertControllerStyle::Alert);
  // Added first, so "1" picks it, and "no" does too; "2" and "y" pick the button added after it.
  choice->addAction(
      UIAlertAction::actionWithTitle("Don\u2019t Allow", UIAlertActionStyle::Cancel, nullptr));
  choice->addAction(UIAlertAction::actionWithTitle("Allow", UIAlertActionStyle::Default, nullptr));
  auto three = UIAlertController::alertControllerWithTitle("T", "M", UIAlertControllerStyle::Alert);
  // With three buttons of the same style, "yes" points to none of them and picks nothing, while
  // "3" still picks "C".
  for (const char* title : {"A", "B", "C"})
    three->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, nullptr));
  // A lone button is taken whatever the reply: an empty line picks "OK" here, though it picks
  // nothing from the two buttons of `choice`.
  auto notice =
      UIAlertController::alertControllerWithTitle("T", "M", UIAlertControllerStyle::Alert);
  notice->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, nullptr));

  const struct {
    std::shared_ptr<UIAlertController> alert;
    const char* reply;
    const char* picked;  // null: none
  } cases[] = {
      {choice, "1", "Don\u2019t Allow"},
      {choice, " 2 ", "Allow"},
      {choice, "\uFF12", "Allow"},
      {choice, "y", "Allow"},
      {choice, "no", "Don\u2019t Allow"},
      {choice, "", nullptr},
      {choice, "0", nullptr},
      {choice, "3", nullptr},
      {choice, "Allow", nullptr},
      {choice, "1.", nullptr},
      {three, "3", "C"},
      {three, "yes", nullptr},
      {notice, "", "OK"},
      {notice, "whatever", "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto action = TerminalReply::actionForReply(*c.alert, c.reply);
    const std::optional<std::string> picked =
        action ? std::optional<std::string>(action->title()) : std::nullopt;
    // A std::string cannot be built from a null pointer, so a null `picked` becomes nullopt before
    // the two are compared.
    EXPECT_EQ(picked, c.picked ? std::optional<std::string>(c.picked) : std::nullopt);
  }
}

}  // namespace
}  // namespace platform
