/*
 * Builds command URLs for the main application and checks their exact text, then decodes the
 * parameter from that text to see that it comes back unchanged. Rows without a parameter skip the
 * decoding.
 */
#include <gtest/gtest.h>

#include "common/MainApplicationCommand.h"
#include "common/ProductConstants.h"
#include "platform/foundation/NSString+PercentEncoding.h"

namespace {

using lumetra::MainApplicationCommand;

TEST(MainApplicationCommandTest, CommandsEncodeTheirParameterSoItReadsBackExactly) {
  struct Case {
    std::string_view command;
    std::optional<std::string> parameter;
    std::string expected;
  };
  // Slashes stay as they are, while "&", "=", "+", "#", "%", spaces and non-ASCII bytes are
  // escaped. A missing parameter gives the literal "(null)" for the album command but no query at
  // all for the files command.
  const Case cases[] = {
      {lumetra::kEditFileCommand, "/home/ana/Docs/My Photo #1.jpg",
       "lumetra://edit-in-files?assetID=/home/ana/Docs/My%20Photo%20%231.jpg"},
      {lumetra::kEditFileCommand, "/home/ana/R&D/a+b=c.jpg",
       "lumetra://edit-in-files?assetID=/home/ana/R%26D/a%2Bb%3Dc.jpg"},
      {lumetra::kEditFileCommand, "/home/ana/100%.jpg",
       "lumetra://edit-in-files?assetID=/home/ana/100%25.jpg"},
      {lumetra::kEditFileCommand, "/home/ana/été/写真.HEIC",
       "lumetra://edit-in-files?assetID=/home/ana/%C3%A9t%C3%A9/%E5%86%99%E7%9C%9F.HEIC"},
      {lumetra::kEditAssetCommand, "8F0C1A2B-0000-4000-8000-000000000001/L0/001",
       "lumetra://edit?assetID=8F0C1A2B-0000-4000-8000-000000000001/L0/001"},
      {lumetra::kViewAlbumCommand, std::nullopt, "lumetra://view?assetCollectionID=(null)"},
      {lumetra::kViewFilesCommand, std::nullopt, "lumetra://view-in-files"},
  };
  for (const Case& c : cases) {
    const auto url = MainApplicationCommand::URLForCommand(c.command, c.parameter);
    ASSERT_TRUE(url) << c.expected;
    EXPECT_EQ(url->absoluteString(), c.expected);
    if (c.parameter) {
      // An "=" inside the parameter is written as %3D, so the first plain one ends the name.
      const std::string value = c.expected.substr(c.expected.find('=') + 1);
      EXPECT_EQ(platform::stringByRemovingPercentEncoding(value), c.parameter);
    }
  }
}

}  // namespace
