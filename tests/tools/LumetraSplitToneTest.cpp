/*
 * Runs the built split-tone program as a child process and judges it from outside, by its exit
 * status, its output and the file it leaves. Inputs are made in a temporary folder, so the tests
 * share no files. One test decodes the written picture and looks at a pixel; the other walks a
 * table of failing command lines.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"
#include "tests/platform/imageio/ImageTestSupport.h"

namespace {

using imagetest::TemporaryDirectory;
using platform::testing::ChildProcess;

const std::string kTool = std::string(LUMETRA_BINARY_DIR) + "/tools/lumetra-split-tone/lumetra-split-tone";

ChildProcess::Outcome runTool(const std::vector<std::string>& arguments) {
  return ChildProcess::run(kTool, arguments);
}

// The colour of a pixel of a decoded RGB picture.
std::array<int, 3> rgbAt(const platform::CGImageRef& image, size_t x, size_t y) {
  // Rows are taken to follow each other without padding. At 4 bytes a pixel and 64 wide, pixel
  // (10, 10) starts at (10 * 64 + 10) * 4 = 2600. Nothing checks the bounds.
  const uint8_t* p = image->data().data() + (y * image->width() + x) * image->bytesPerPixel();
  return {p[0], p[1], p[2]};
}

TEST(LumetraSplitToneTest, WritesTheTonedPictureAsAJPEG) {
  TemporaryDirectory folder;
  const std::string grey = folder.write("grey.jpg", imagetest::flatJPEG(64, 32));
  struct Case {
    std::vector<std::string> options;
    bool bluer;
  };
  // A hue of 0.6667 is two thirds round the colour circle, which is blue.
  const Case cases[] = {
      {{"--shadows-hue", "0.6667", "--shadows-sat", "1"}, true},
      {{"--balance", "0.8"}, false},  // no tint: the picture as it was
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(grey);
    arguments.push_back(folder.path("toned.jpg"));
    const auto run = runTool(arguments);
    // Both cases write toned.jpg, so going on after a failed run could read the earlier case's
    // picture.
    ASSERT_EQ(run.exitStatus, 0) << run.error;
    const auto source = platform::CGImageSourceCreateWithURL(folder.url("toned.jpg"));
    EXPECT_EQ(platform::CGImageSourceGetType(source), "public.jpeg");
    const auto image = platform::CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 64u);
    EXPECT_EQ(image->height(), 32u);
    const auto [r, g, b] = rgbAt(image, 10, 10);
    if (c.bluer) {
      EXPECT_GT(b, r + 15) << r << "," << g << "," << b;
      EXPECT_GT(b, g + 15) << r << "," << g << "," << b;
    } else {
      // JPEG is lossy, so grey may come back a level or two off.
      EXPECT_NEAR(b, r, 2);
      EXPECT_NEAR(g, r, 2);
    }
  }
}

TEST(LumetraSplitToneTest, ExitStatusTellsWhatWentWrong) {
  TemporaryDirectory folder;
  const std::string grey = folder.write("grey.jpg", imagetest::flatJPEG(16, 16));
  // Named like a picture, so that it opens and fails only at decoding.
  const std::string text = folder.write("notes.jpg", "no picture");
  const std::string out = folder.path("out.jpg");
  const auto help = runTool({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.output.find("--shadows-hue"), std::string::npos);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // Status 1 is for files that fail, 2 for a command line that does.
  const Case cases[] = {
      {{text, out}, 1, "cannot decode"},
      {{folder.path("missing.jpg"), out}, 1, "cannot open"},
      {{grey, folder.path("no-folder/out.jpg")}, 1, "cannot write"},
      {{"--balance", "2", grey, out}, 2, "--balance needs a number"},
      {{"--shadows-luma", "-1.5", grey, out}, 2, "--shadows-luma needs a number"},
      {{"--overall-sat", "lots", grey, out}, 2, "--overall-sat needs a number"},
      {{"--overall-sat"}, 2, "needs a number"},
      {{"--sharpen", "1", grey, out}, 2, "unknown option --sharpen"},
      {{grey}, 2, "INPUT and OUTPUT are needed"},
      {{grey, out, out}, 2, "too many arguments"},
  };
  for (const Case& c : cases) {
    const auto run = runTool(c.arguments);
    EXPECT_EQ(run.exitStatus, c.status) << c.message;
    EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
  }
  // Checked once, after all the runs that named it.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
