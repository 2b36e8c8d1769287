#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/imageio/ImageTestSupport.h"

extern char** environ;

namespace {

using imagetest::TemporaryDirectory;

struct ToolRun {
  int status;
  std::string errors;
};

// Runs the tool with `arguments`, its standard error captured in `folder`.
ToolRun runTool(const TemporaryDirectory& folder, std::vector<std::string> arguments) {
  const std::string tool = std::string(LUMETRA_BINARY_DIR) + "/tools/lumetra-thumbnail/lumetra-thumbnail";
  arguments.insert(arguments.begin(), tool);
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, folder.path("stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return {-1, "cannot start " + tool};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, imagetest::readFile(folder.path("stderr"))};
}

TEST(LumetraThumbnailTest, WritesThePreviewAsAJPEG) {
  TemporaryDirectory folder;
  const ToolRun run = runTool(folder, {"--size", "200", imagetest::fixture("exif-thumbnail-orientation6.jpg"),
                                   folder.path("preview.jpg")});
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto source = platform::CGImageSourceCreateWithURL(folder.url("preview.jpg"));
  EXPECT_EQ(platform::CGImageSourceGetType(source), "public.jpeg");
  const auto image = platform::CGImageSourceCreateImageAtIndex(source, 0);
  EXPECT_EQ(image->width(), 150u);
  EXPECT_EQ(image->height(), 200u);
  EXPECT_EQ(imagetest::corners(image), "BRWG");
}

TEST(LumetraThumbnailTest, ExitStatusTellsWhatWentWrong) {
  TemporaryDirectory folder;
  const std::string text = folder.write("notes.jpg", "no picture");
  const std::string out = folder.path("out.jpg");
  EXPECT_EQ(runTool(folder, {"--help"}).status, 0);
  const ToolRun none = runTool(folder, {text, out});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.errors.find("no preview"), std::string::npos) << none.errors;
  EXPECT_EQ(runTool(folder, {folder.path("missing.jpg"), out}).status, 1);
  const ToolRun huge =
      runTool(folder, {folder.write("huge.jpg", imagetest::flatJPEG(20000, 12000)), out});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.errors.find("too large to preview"), std::string::npos) << huge.errors;
  EXPECT_EQ(runTool(folder, {"--size", "big", text, out}).status, 2);
  EXPECT_EQ(runTool(folder, {text}).status, 2);
  EXPECT_EQ(runTool(folder, {"--sharpen", text, out}).status, 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
