/*
 * Checks how command-line words become items, flags and a display choice, and how those items then
 * become attachments that load pictures or links. Words pass through parse(), which lays them out
 * as a process receives them; the last test carries the result on through inputItems() to
 * providers over real files. Those providers answer on other threads, so their answers are moved
 * to the main queue before the test reads them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/extension/CommandLineArguments.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TestPictures.h"
#include "platform/types/UTType.h"

namespace {

using platform::CommandLineArguments;
using Item = CommandLineArguments::Item;
using Kind = Item::Kind;

// Puts a program name in front, as main() would receive it, so the words start at index 1. The
// pointers refer to the local strings and are good only until this function returns.
CommandLineArguments parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string program = "LumetraAction";
  argv.push_back(program.data());
  for (auto& word : words)
    argv.push_back(word.data());
  return CommandLineArguments::parse(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineArgumentsTest, ItemsKeepTheirOrderAndKind) {
  // Ten words make eight items: "--link" joins with the word after it, and "--" yields nothing
  // itself but turns the words behind it into paths. The option makes a link of any text, here
  // "odd:thing" and "x", while the https and file URLs are recognised without it.
  const auto arguments = parse({"a.jpg", "https://example.com/b.png", "-", "--link", "odd:thing",
                                "file:///tmp/c%20d.heic", "--link=x", "--", "-dash.jpg", "--help"});
  ASSERT_EQ(arguments.error(), "");
  EXPECT_FALSE(arguments.wantsHelp());  // after "--" it is a file name
  const std::vector<Item> expected = {
      {Kind::Path, "a.jpg"},          {Kind::Link, "https://example.com/b.png"},
      {Kind::StandardInput, "-"},     {Kind::Link, "odd:thing"},
      {Kind::Link, "file:///tmp/c%20d.heic"}, {Kind::Link, "x"},
      {Kind::Path, "-dash.jpg"},      {Kind::Path, "--help"}};
  EXPECT_EQ(arguments.items(), expected);
}

TEST(CommandLineArgumentsTest, OptionsAndErrors) {
  EXPECT_TRUE(parse({"--help"}).wantsHelp());
  EXPECT_TRUE(parse({"-h"}).wantsHelp());
  EXPECT_TRUE(parse({"--version"}).wantsVersion());
  EXPECT_EQ(parse({"--frobnicate"}).error(), "unknown option '--frobnicate'");
  // The option is the last word, so there is nothing left for it to take.
  EXPECT_EQ(parse({"--link"}).error(), "option '--link' needs a URL");
  EXPECT_TRUE(parse({}).items().empty());
}

TEST(CommandLineArgumentsTest, TheLastDisplaySwitchWinsAndNoneLeavesItToTheEnvironment) {
  using Display = CommandLineArguments::Display;
  // A switch counts before or after the paths. With "--terminal --window" the later one replaces
  // the earlier, giving Window.
  const std::vector<std::pair<std::vector<std::string>, Display>> cases = {
      {{"a.jpg"}, Display::Automatic},
      {{"--window", "a.jpg"}, Display::Window},
      {{"a.jpg", "--terminal"}, Display::Terminal},
      {{"--terminal", "--window", "a.jpg"}, Display::Window},
      {{"--", "--window"}, Display::Automatic},  // a file named so
  };
  // front() needs a non-empty list, so a case without words cannot be added here as it stands.
  for (const auto& [words, display] : cases)
    EXPECT_EQ(parse(words).display(), display) << words.front();
}

}  // namespace

namespace {

using namespace platform;

// What each kind of argument becomes: a picture, a link, or an item passed over; every one named
// as the user typed it, and a path that cannot be read failing with its reason.
TEST(CommandLineArgumentsTest, EachItemIsNamedAsTypedAndUnreadablePathsFailWithTheirReason) {
  platform::testing::TaskEnvironment env;
  platform::testing::ScopedTemporaryDirectory temporary;
  // The .bin ending gives no hint of a picture, so the "image" expected below has to come from the
  // file's content.
  const std::string picture = temporary.file("photo.bin");
  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(picture, 32, 24));
  const std::string text = temporary.file("notes.txt");
  std::ofstream(text) << "not a picture\n";
  const std::string missing = temporary.file("missing.jpg");
  const std::string fifo = temporary.file("pipe.jpg");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
  // expected answer therefore depends on the provider refusing it without waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const struct {
    std::string argument;
    const char* kind;       // "image", "link" or "" (passed over)
    const char* failure;    // what its first load answers, when it fails
  } cases[] = {
      {picture, "image", nullptr},
      {text, "", nullptr},
      {temporary.path(), "", nullptr},
      {missing, "image", "No such file or directory"},
      {fifo, "image", "Not a regular file"},
      {"file://" + picture, "link", nullptr},
      {"https://example.com/a.jpg", "link", nullptr},  // what a link yields is the loader's call
  };
  std::vector<std::string> words;
  for (const auto& c : cases)
    words.push_back(c.argument);
  const auto items = parse(words).inputItems();
  // The words share one input item with an attachment apiece, in order. Words that are passed over
  // keep their place too, so attachment i belongs to case i.
  ASSERT_EQ(items.size(), 1u);
  const auto& attachments = items[0]->attachments();
  ASSERT_EQ(attachments.size(), std::size(cases));
  for (size_t i = 0; i < attachments.size(); ++i) {
    const auto& c = cases[i];
    const auto& provider = attachments[i];
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(provider->suggestedName(), c.argument);
    const bool isLink = provider->hasItemConformingToTypeIdentifier(std::string(kUTTypeURL));
    // Asked only when the provider is no link, so one that offers both types counts as a link.
    const bool isImage = !isLink && provider->hasItemConformingToTypeIdentifier(std::string(kUTTypeImage));
    EXPECT_EQ(std::string(isLink ? "link" : isImage ? "image" : ""), c.kind);
    if (!isLink && !isImage)
      continue;
    // Two levels: an empty optional means no answer yet, while a null pointer inside it means an
    // answer without an error.
    std::optional<NSErrorPtr> answer;
    bool delivered = false;
    // Providers answer on their own threads; the answer is read on the main queue, so it is
    // written there too.
    const auto recordAnswer = [&](bool handedOut, NSErrorPtr error) {
      // The flag and the error are copied because the callback has returned by the time this runs.
      // The two results are captured by reference, which holds because the loop waits for the
      // answer before they go out of scope.
      platform::DispatchQueue::main()->async([&, handedOut, error] {
        delivered = handedOut;
        answer = error;
      });
    };
    if (isLink) {
      provider->loadItemForTypeIdentifier(std::string(kUTTypeURL), Value(),
                                          [&](NSItemProvider::Item item, NSErrorPtr error) {
                                            recordAnswer(std::holds_alternative<NSURL>(item), error);
                                          });
    } else {
      provider->loadInPlaceFileRepresentationForTypeIdentifier(
          std::string(kUTTypeImage), [&](std::optional<NSURL> url, bool, NSErrorPtr error) {
            recordAnswer(url.has_value(), error);
          });
    }
    // Has to be an assertion that leaves the test: the lines below dereference `answer`.
    ASSERT_TRUE(env.runUntil([&] { return answer.has_value(); }));
    if (c.failure) {
      EXPECT_FALSE(delivered);  // nothing of a failing item is handed out to be read
      ASSERT_TRUE(*answer);
      EXPECT_NE((*answer)->localizedDescription().find(c.failure), std::string::npos)
          << (*answer)->localizedDescription();
    } else {
      EXPECT_TRUE(delivered);
      EXPECT_FALSE(*answer);
    }
  }
}

}  // namespace
