/*
 * Drives the built LumetraAction program through a pseudo-terminal and checks, between the tests,
 * its exit status, the access kept in the photo library and the rows left on screen. The fixture
 * sets up folders and environment variables before a run starts. Each test first sets the access
 * through the library's store, then starts the program, types only after the expected text has
 * appeared, waits for the exit, and replays the collected output into a screen model to see where
 * the text ended up.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>

#include <filesystem>

#include "common/ProductConstants.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/PseudoTerminal.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TerminalScreen.h"
#include "platform/testing/TestPictures.h"

namespace platform {
namespace {

using testing::PseudoTerminal;

const std::string kProgram = std::string(LUMETRA_BINARY_DIR) + "/action/LumetraAction";
const std::string kClient(lumetra::kLumetraActionBundleIdentifier);
// Bounds each single wait, not a whole test: a case with three prompts can wait four times, the
// last time for the exit.
constexpr auto kBoundedWait = std::chrono::seconds(120);

// LumetraAction run at a terminal, every place it uses in a temporary folder.
class LumetraActionTerminalTest : public ::testing::Test {
 protected:
  LumetraActionTerminalTest() {
    for (const char* place : {"cache", "config", "tmp"})
      std::filesystem::create_directories(library.folder().file(place));
    // LC_ALL outranks LANG, so a value inherited from the developer's shell would defeat the UTF-8
    // locale set here. LANGUAGE is left to the tests, which choose it per run.
    environment.set("XDG_CACHE_HOME", library.folder().file("cache"))
        .set("XDG_CONFIG_HOME", library.folder().file("config"))
        .set("TMPDIR", library.folder().file("tmp"))
        .set("LC_ALL", std::nullopt)
        .set("LANG", "C.UTF-8")
        .set("TERM", "xterm-256color");
  }
  // Writes the status if one is given, then returns what the store reads back. A store that does
  // not open fails the test and yields NotDetermined, so that value alone does not prove the
  // library was read.
  PHAuthorizationStatus access(std::optional<PHAuthorizationStatus> set = std::nullopt) {
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(library.library()->directory(), &error);
    EXPECT_TRUE(store) << error->localizedDescription();
    if (!store)
      return PHAuthorizationStatusNotDetermined;
    if (set) {
      EXPECT_EQ(store->setAuthorizationStatus(kClient, *set), nullptr);
    }
    return store->authorizationStatus(kClient);
  }
  std::string picture(const std::string& name) {
    const std::string path = library.folder().file(name);
    EXPECT_TRUE(testing::TestPictures::writeJPEG(path, 64, 48, 7));
    return path;
  }
  // Raw output still contains text that was later overwritten. Feeding it through a terminal model
  // leaves the rows as a person would finally see them.
  static std::vector<std::string> screenOf(const std::string& shown) {
    testing::TerminalScreen screen;
    screen.feed(shown);
    return screen.rows();
  }

  // Declared before the environment, so it is destroyed after it: the folder outlives the object
  // that manages the variables pointing into it.
  testing::TemporaryPhotoLibrary library;
  testing::ScopedEnvironment environment;
  testing::RecordingURLOpener opener;
};

TEST_F(LumetraActionTerminalTest, TheFirstRunAsksInTheUsersLanguageAndKeepsOnlyARealAnswer) {
  const std::string photo = picture("IMG_0001.JPG");
  struct Step {
    const char* prompt;  // typed once this is shown
    const char* keys;
  };
  // The German case shows that neither an unknown word nor an empty line counts as an answer: the
  // prompt returns twice, and only "2" grants access, giving status 0. In the English case \x04 is
  // Ctrl-D, end of input: the run exits 3 but NotDetermined stays.
  const struct {
    const char* language;
    const char* title;  // the question as the user reads it
    std::vector<Step> steps;
    int exitStatus;
    PHAuthorizationStatus kept;
  } cases[] = {
      {"fr",
       "\u00AB LumetraAction \u00BB souhaite ajouter des \u00E9l\u00E9ments \u00E0 votre "
       "phototh\u00E8que",
       {{"> ", "oui\n"}},
       0,
       PHAuthorizationStatusAuthorized},
      // A refusal is told in a notice that waits for Enter.
      {"ja",
       "\u300CLumetraAction\u300D\u304C\u5199\u771F\u30E9\u30A4\u30D6\u30E9\u30EA\u3078\u306E\u8FFD"
       "\u52A0\u3092"
       "\u6C42\u3081\u3066\u3044\u307E\u3059",
       {{"> ", "\u3044\u3044\u3048\n"}, {"\u300C\u30AD\u30E3\u30F3\u30BB\u30EB\u300D", "\n"}},
       3,
       PHAuthorizationStatusDenied},
      {"de",
       "\u201ELumetraAction\u201C m\u00F6chte Fotos zu deiner Fotomediathek hinzuf\u00FCgen",
       {{"> ", "vielleicht\n"}, {"> ", "\n"}, {"> ", "2\n"}},
       0,
       PHAuthorizationStatusAuthorized},
      {"en",
       "\u201CLumetraAction\u201D would like to add to your photo library",
       {{"> ", "\x04"}},
       3,
       PHAuthorizationStatusNotDetermined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Undoes the answer kept by the previous case; otherwise the program would have no reason to
    // ask again.
    access(PHAuthorizationStatusNotDetermined);
    environment.set("LANGUAGE", c.language);
    auto terminal = PseudoTerminal::run(kProgram, {photo});
    ASSERT_TRUE(terminal);
    // One line at a time, each once the program asks for it, as a person types.
    size_t seen = 0;
    for (const Step& step : c.steps) {
      ASSERT_TRUE(terminal->waitFor(step.prompt, kBoundedWait, seen)) << terminal->shown();
      // Moves the search start past the prompt just matched, since "> " recurs and the old one
      // would match at once. This must precede typing, or a quick reply could be counted as
      // already seen and the next wait would miss it.
      seen = terminal->shown().size();
      terminal->type(step.keys);
    }
    const std::optional<int> status = terminal->finish(kBoundedWait);
    // The status is in raw wait form, so a run ended by a signal has to be ruled out before
    // WEXITSTATUS means anything.
    ASSERT_TRUE(status && WIFEXITED(*status)) << terminal->shown();
    EXPECT_EQ(WEXITSTATUS(*status), c.exitStatus) << terminal->shown();
    EXPECT_EQ(access(), c.kept);
    const std::vector<std::string> screen = screenOf(terminal->shown());
    // Position 0 requires the question to begin its own row, though more text may follow it there.
    EXPECT_NE(std::find_if(screen.begin(), screen.end(),
                           [&](const std::string& row) { return row.find(c.title) == 0; }),
              screen.end())
        << terminal->shown();
  }
}

TEST_F(LumetraActionTerminalTest, LogLinesAndAlertsKeepRowsOfTheirOwn) {
  access(PHAuthorizationStatusAuthorized);
  environment.set("LANGUAGE", "en");
  // The missing file is told in log lines from the loading threads while the status line is up;
  // the linked file that is no picture reaches the library, which refuses it with an alert.
  const std::string broken = library.folder().file("broken.jpg");
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // program starts.
  std::ofstream(broken) << "not a picture at all";
  auto terminal = PseudoTerminal::run(kProgram,
                                      {picture("IMG_0001.JPG"), "file:///nonexistent/x.jpg",
                                       "file://" + broken, picture("IMG_0002.JPG")},
                                      200, 40);
  ASSERT_TRUE(terminal);
  ASSERT_TRUE(terminal->waitFor("Press Enter for OK.", kBoundedWait)) << terminal->shown();
  terminal->type("\n");
  const std::optional<int> status = terminal->finish(kBoundedWait);
  ASSERT_TRUE(status && WIFEXITED(*status)) << terminal->shown();
  // One failed item is enough for status 1, even with good pictures beside it.
  EXPECT_EQ(WEXITSTATUS(*status), 1);

  const std::vector<std::string> screen = screenOf(terminal->shown());
  size_t logLines = 0;
  for (const std::string& row : screen) {
    if (row.find("error = ") != std::string::npos) {
      EXPECT_EQ(row.find("error = "), 0u) << "a log line shares its row:\n" << row;
      ++logLines;
    }
  }
  // Without this, a run that logged nothing would pass the loop above unchecked.
  EXPECT_GE(logLines, 1u);
  // Compares the entire row, so leftovers of a status line before or after the prompt fail too.
  EXPECT_NE(std::find(screen.begin(), screen.end(), "Press Enter for OK."), screen.end())
      << "the prompt was drawn over";
  ASSERT_FALSE(screen.empty());
  // The last row must be the final status line, starting with its bracket in the first column.
  EXPECT_EQ(screen.back().find("["), 0u);
  EXPECT_NE(screen.back().find("] Finished"), std::string::npos) << screen.back();
}

}  // namespace
}  // namespace platform
