/*
 * Runs the built thumbnail program as a child process and checks its exit status, its messages and
 * the preview it writes. Inputs come from a stored fixture or are made in a temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"
#include "tests/platform/imageio/ImageTestSupport.h"

namespace {

using imagetest::TemporaryDirectory;
using platform::testing::ChildProcess;

const std::string kTool = std::string(LUMETRA_BINARY_DIR) + "/tools/lumetra-thumbnail/lumetra-thumbnail";

ChildProcess::Outcome runTool(const std::vector<std::string>& arguments) {
  return ChildProcess::run(kTool, arguments);
}

TEST(LumetraThumbnailTest, WritesThePreviewAsAJPEG) {
  TemporaryDirectory folder;
  const auto run = runTool({"--size", "200", imagetest::fixture("exif-thumbnail-orientation6.jpg"),
                                   folder.path("preview.jpg")});
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  const auto source = platform::CGImageSourceCreateWithURL(folder.url("preview.jpg"));
  EXPECT_EQ(platform::CGImageSourceGetType(source), "public.jpeg");
  const auto image = platform::CGImageSourceCreateImageAtIndex(source, 0);
  // The size given bounds the longer side: 200 high leaves 150 wide for this upright 3:4 picture.
  EXPECT_EQ(image->width(), 150u);
  EXPECT_EQ(image->height(), 200u);
  // The size alone would also fit a picture turned the wrong way round; the corners tell the two
  // apart.
  EXPECT_EQ(imagetest::corners(image), "BRWG");
}

TEST(LumetraThumbnailTest, ExitStatusTellsWhatWentWrong) {
  TemporaryDirectory folder;
  const std::string text = folder.write("notes.jpg", "no picture");
  const std::string out = folder.path("out.jpg");
  EXPECT_EQ(runTool({"--help"}).exitStatus, 0);
  const auto none = runTool({text, out});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_NE(none.error.find("no preview"), std::string::npos) << none.error;
  EXPECT_EQ(runTool({folder.path("missing.jpg"), out}).exitStatus, 1);
  // A well-formed JPEG of 240 million pixels, so it is refused for its size and not for its
  // contents.
  const auto huge =
      runTool({folder.write("huge.jpg", imagetest::flatJPEG(20000, 12000)), out});
  EXPECT_EQ(huge.exitStatus, 1);
  EXPECT_NE(huge.error.find("too large to preview"), std::string::npos) << huge.error;
  // The same text file gave status 1 above; 2 here shows that the bad option decides.
  EXPECT_EQ(runTool({"--size", "big", text, out}).exitStatus, 2);
  EXPECT_EQ(runTool({text}).exitStatus, 2);
  EXPECT_EQ(runTool({"--sharpen", text, out}).exitStatus, 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
