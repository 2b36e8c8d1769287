#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ProductConstants.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "tests/platform/photos/PhotoTestSupport.h"

namespace platform {
namespace {

using testing::ChildProcess;
using testing::TestFiles;
namespace fs = std::filesystem;


struct Program {
  const char* name;
  std::string path;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Program; failures then show the program's name instead of its raw bytes.
void PrintTo(const Program& program, std::ostream* out) {
  *out << program.name;
}

// Both programs, run as a user runs them, with one kind of item at a time: the exit status, what
// was shared, and the line that names an item that was not.
class ExitStatusTest : public ::testing::TestWithParam<Program> {
 protected:
  // The members are constructed before this body runs, so `file` can already use the library's
  // folder. The variables have to be in place before a program is started, since a child process
  // takes its environment at launch.
  ExitStatusTest() {
    for (const char* place : {"cache", "config", "tmp", "in"})
      fs::create_directories(file(place));
    environment.set("XDG_CACHE_HOME", file("cache"))
        .set("XDG_CONFIG_HOME", file("config"))
        .set("TMPDIR", file("tmp"));
    library.setAuthorizationStatus(std::string(lumetra::kLumetraActionBundleIdentifier),
                                   PHAuthorizationStatusAuthorized);
  }
  std::string file(const std::string& name) const { return library.folder().file(name); }
  // Relies on the exact name given at the instantiation below; renaming it there would make
  // sharedCount look in the shared folder for both programs.
  bool isAction() const { return std::string(GetParam().name) == "LumetraAction"; }

  // What the run shared: assets in the library, or files in the shared folder.
  size_t sharedCount() const {
    if (isAction())
      return library.store()->assets().size();
    const std::string documents =
        file("data/Lumetra/Group/" + std::string(lumetra::kAppGroupIdentifier) + "/Documents");
    // Until something has been copied the folder may not exist. With an error code the iterator
    // then equals its end instead of throwing, and the count is 0. Names beginning with a dot are
    // left out.
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(documents, ignored))
      count += entry.path().filename().string().front() != '.' ? 1 : 0;
    return count;
  }
  // Runs the program to its end with `input` on standard input; answers its exit status and what
  // it wrote on standard error.
  std::pair<int, std::string> run(const std::vector<std::string>& arguments, const std::string& input) {
    const auto outcome = ChildProcess::run(GetParam().path, arguments, input);
    return {outcome.exitStatus, outcome.error};
  }

  testing::TemporaryPhotoLibrary library;
  testing::ScopedEnvironment environment;
  testing::RecordingURLOpener opener;
};

TEST_P(ExitStatusTest, EveryNamedItemIsSharedOrToldAndTheStatusSaysWhich) {
  const std::string picture = file("in/photo.jpg");
  ASSERT_TRUE(testing::TestPictures::writeJPEG(picture, 320, 240, 1));
  const std::string piped = TestFiles::read(picture);
  const std::string text = file("in/notes.txt");
  std::ofstream(text) << "not a picture\n";
  const std::string missing = file("in/missing.jpg");
  const std::string fifo = file("in/pipe.jpg");
  // Nothing opens the writing end, so a program that simply opened this path for reading would
  // block. It has a picture's extension, so the name alone does not give it away.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // In these rows 0 means every item was shared and 1 that some item failed, even if another was
  // shared. Status 2 covers no arguments at all and runs given only a text file or a folder.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    int exitStatus;
    size_t shared;
    std::string line;  // on standard error
  } cases[] = {
      // First, on a library nobody used: a usage error makes nothing and asks nothing.
      {"nothing at all", {}, "", 2, 0, "Usage: "},
      {"a picture", {picture}, "", 0, 1, ""},
      {"a picture piped in", {"-"}, piped, 0, 1, ""},
      {"a file:// link to a picture", {"file://" + picture}, "", 0, 1, ""},
      {"a missing file beside a picture", {picture, missing}, "", 1, 1, missing + ": No such file or directory"},
      {"a text file beside a picture", {picture, text}, "", 1, 1, text + ": Not a picture or a link"},
      {"a text file alone", {text}, "", 2, 0, "Nothing to share: none of the items is a picture or a link."},
      {"a folder alone", {file("in")}, "", 2, 0, file("in") + ": Not a picture or a link"},
      {"empty standard input", {"-"}, "", 1, 0, "-: Nothing was piped in"},
      {"text on standard input", {"-"}, "hello\n", 1, 0, "-: Not a picture"},
      {"a link that names no file", {"file:///tmp/.."}, "", 1, 0, "file:///tmp/..: The link names no file"},
      {"an http link", {"http://example.com/a.jpg"}, "", 1, 0,
       "http://example.com/a.jpg: Only https:// links are downloaded"},
      {"a FIFO named as a picture", {fifo}, "", 1, 0, fifo + ": Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same picture is shared in several rows, so each time it must add an item and not replace
    // the earlier one; otherwise the difference would be 0 instead of 1.
    const size_t before = sharedCount();
    const auto [status, error] = run(c.arguments, c.input);
    EXPECT_EQ(status, c.exitStatus) << error;
    EXPECT_EQ(sharedCount() - before, c.shared);
    // An empty `line` makes no demand on standard error; it does not require the program to be
    // silent.
    if (!c.line.empty()) {
      EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
    if (c.arguments.empty()) {
      EXPECT_TRUE(library.store()->topLevelCollections().empty());
      EXPECT_TRUE(opener.openedURLs().empty());
    }
  }
}

// On a system that cannot load libheif, a HEIC file is still a picture: CopyToLumetra copies it
// whole, LumetraAction fails it with the reason (the library takes no picture whose size it cannot
// read), and the rest of the run goes on; never "not a picture", never status 2.
TEST_P(ExitStatusTest, APictureWhoseDecoderIsMissingIsToldAsSuch) {
  environment.set("LUMETRA_MISSING_LIBRARIES", "libheif.so.1");
  const std::string heic = file("in/photo.heic");
  fs::copy_file(LUMETRA_SOURCE_DIR "/tests/fixtures/imageio/quadrants-exif6.heic", heic);
  const std::string unnamed = file("in/photo.bin");
  fs::copy_file(heic, unnamed);
  const std::string picture = file("in/photo.jpg");
  ASSERT_TRUE(testing::TestPictures::writeJPEG(picture, 320, 240, 1));
  const std::string reason =
      ": This kind of picture cannot be read on this system (libheif.so.1 is not installed)";

  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    const char* language;
    std::string line;  // LumetraAction's, on standard error
  } cases[] = {
      {"a HEIC file beside a JPEG", {heic, picture}, "", "", heic + reason},
      {"a HEIC file alone, named as no picture", {unnamed}, "", "", unnamed + reason},
      {"a HEIC file piped in", {"-"}, TestFiles::read(heic), "", "-" + reason},
      {"in German",
       {heic},
       "",
       "de",
       heic + ": Diese Art von Bild kann auf diesem System nicht gelesen werden (libheif.so.1 ist "
              "nicht installiert)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnvironment language;
    if (*c.language)
      language.set("LANG", "C.UTF-8").set("LANGUAGE", c.language);
    const size_t before = sharedCount();
    const auto [status, error] = run(c.arguments, c.input);
    const size_t items = c.arguments.size();
    if (isAction()) {
      EXPECT_EQ(status, 1) << error;
      EXPECT_EQ(sharedCount() - before, items - 1);
      EXPECT_NE(error.find(c.line), std::string::npos) << error;
    } else {
      EXPECT_EQ(status, 0) << error;
      EXPECT_EQ(sharedCount() - before, items);
    }
    EXPECT_EQ(error.find("Not a picture"), std::string::npos) << error;
  }
  if (!isAction()) {
    const std::string copy =
        file("data/Lumetra/Group/" + std::string(lumetra::kAppGroupIdentifier) +
             "/Documents/photo.heic");
    EXPECT_EQ(TestFiles::read(copy), TestFiles::read(heic));
  }
}

// The generated names become part of the test names, where GoogleTest accepts only letters, digits
// and underscores, and they must differ from each other.
INSTANTIATE_TEST_SUITE_P(BothPrograms, ExitStatusTest,
                         ::testing::Values(Program{"LumetraAction", LUMETRA_BINARY_DIR "/action/LumetraAction"},
                                           Program{"CopyToLumetra", LUMETRA_BINARY_DIR "/share/CopyToLumetra"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace platform
