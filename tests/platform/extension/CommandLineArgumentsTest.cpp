#include <gtest/gtest.h>

#include "platform/extension/CommandLineArguments.h"

namespace {

using platform::CommandLineArguments;
using Item = CommandLineArguments::Item;
using Kind = Item::Kind;

CommandLineArguments parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string program = "LumetraAction";
  argv.push_back(program.data());
  for (auto& word : words)
    argv.push_back(word.data());
  return CommandLineArguments::parse(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineArgumentsTest, ItemsKeepTheirOrderAndKind) {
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
  EXPECT_EQ(parse({"--link"}).error(), "option '--link' needs a URL");
  EXPECT_TRUE(parse({}).items().empty());
}

}  // namespace
