#include "platform/ui/render/TerminalRenderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <latch>
#include <set>
#include <thread>

#include "platform/foundation/ConsoleLog.h"
#include "platform/imageio/CGImage.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TerminalScreen.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace platform {
namespace {

// A renderer drawing into a file as if it were a terminal of `columns`, with the keyboard a pipe
// that the test types into; the screen is what a terminal would show of that output.
class TerminalRendererTest : public ::testing::Test {
 protected:
  TerminalRendererTest() {
    EXPECT_EQ(::pipe(m_keyboard), 0);
    m_environment.set("LC_ALL", std::nullopt).set("LANG", "C.UTF-8").set("LANGUAGE", "en");
    window->setRootViewController(controller);
    for (const std::shared_ptr<UIView>& view :
         std::initializer_list<std::shared_ptr<UIView>>{preview, label, bar})
      controller->view()->addSubview(view);
  }
  ~TerminalRendererTest() override {
    closeKeyboard();
    ::close(m_keyboard[0]);
    std::fclose(m_output);
  }

  std::shared_ptr<TerminalRenderer> makeRenderer(int columns = 80, bool pictures = false) {
    TerminalRenderer::Streams streams;
    streams.inputFD = m_keyboard[0];
    streams.output = m_output;
    streams.interactiveOutput = true;
    streams.interactiveInput = true;
    streams.unicode = true;
    streams.columns = columns;
    streams.rows = 24;
    streams.pictures = pictures;
    return std::make_shared<TerminalRenderer>(streams);
  }
  void show(TerminalRenderer& renderer, const std::string& status, float progress = 0.0f) {
    label->setText(status);
    bar->setProgress(progress);
    renderer.render(*window);
  }
  // Types `keys` and ends the input after them, so that reading never waits for the test. The
  // keys show where the cursor stands, as a terminal echoes them.
  void typeAndEnd(const std::string& keys) {
    EXPECT_EQ(::write(m_keyboard[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    closeKeyboard();
    std::fputs(keys.c_str(), m_output);
  }
  void closeKeyboard() {
    if (m_keyboard[1] >= 0)
      ::close(std::exchange(m_keyboard[1], -1));
  }
  std::string output() {
    std::fflush(m_output);
    std::string text;
    std::rewind(m_output);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_output)) > 0;)
      text.append(buffer, n);
    std::fseek(m_output, 0, SEEK_END);
    return text;
  }
  std::vector<std::string> screen() {
    testing::TerminalScreen terminal;
    terminal.feed(output());
    return terminal.rows();
  }
  // The bar as drawn at 80 columns and more (26 cells), or in `cells`.
  static std::string barOf(int filled, int cells = 26) {
    std::string out = "[";
    for (int i = 0; i < cells; ++i)
      out += i < filled ? "█" : "·";
    return out + "] ";
  }

  testing::ScopedEnvironment m_environment;
  testing::ScopedMainBundle m_bundle{"com.example.Renderer", NSBundle::defaultResourceDirectory()};
  testing::TaskEnvironment env;
  int m_keyboard[2] = {-1, -1};
  std::FILE* m_output = std::tmpfile();
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 800, 600));
  std::shared_ptr<UIViewController> controller = std::make_shared<UIViewController>();
  std::shared_ptr<UIImageView> preview = std::make_shared<UIImageView>();
  std::shared_ptr<UILabel> label = std::make_shared<UILabel>();
  std::shared_ptr<UIProgressView> bar = std::make_shared<UIProgressView>();
};

// The screen's points get what the terminal's cells can show (8 pixels across and down each), and
// a terminal that draws no pictures asks for less than any embedded thumbnail: a preview the
// screen's height tall is then under 160 pixels.
TEST_F(TerminalRendererTest, ScreenScaleIsWhatTheCellsShow) {
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  struct Case {
    int columns, rows;
    bool pictures;
    double pixelsDown;  // the screen's height at the scale
  } cases[] = {
      {80, 24, true, 8 * 24},                // the rows bind
      {100, 200, true, 8 * 100 * 768 / 1024},  // the columns bind
      {80, 24, false, 0},
  };
  ASSERT_EQ(screen.width, 1024);
  ASSERT_EQ(screen.height, 768);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    TerminalRenderer::Streams streams;
    streams.columns = c.columns;
    streams.rows = c.rows;
    streams.pictures = c.pictures;
    const double scale = TerminalRenderer(streams).screenScale();
    if (!c.pictures) {
      EXPECT_LT(screen.height * scale, 160);
      EXPECT_GT(scale, 0);
      continue;
    }
    EXPECT_DOUBLE_EQ(screen.height * scale, c.pixelsDown);
    EXPECT_LE(screen.width * scale, 8 * c.columns);
  }
}

TEST_F(TerminalRendererTest, StatusLineIsFittedByTheColumnsItsTextTakes) {
  const struct {
    int columns;
    float progress;
    std::string status;
    std::string shown;  // the status as it stands after the bar
  } cases[] = {
      // A full bar of block characters takes one column per cell, however many bytes it has.
      {40, 1.0f, "12 of 345 files", "12 of 345 files"},
      // Wide characters take two columns: 13 columns of bar, then 26 for the text.
      {40, 0.0f, "全 345 件中 12 件を読み込みました", "全 345 件中 12 件を読み"},
      {30, 0.0f, "ファイル 12 / 345", "ファイル 12 / 34"},
      // Half-width katakana take one.
      {30, 0.0f, "ﾌｧｲﾙ 12 / 345 ｹﾝ", "ﾌｧｲﾙ 12 / 345 ｹﾝ"},
      // Combining accents take none, and stay with their letter when the line is cut.
      {24, 0.0f, "e\u0301te\u0301 e\u0301te\u0301", "e\u0301te\u0301 e\u0301te\u0301"},
      {20, 0.0f, "re\u0301sume\u0301s", "re\u0301sume\u0301"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::fclose(std::exchange(m_output, std::tmpfile()));
    auto renderer = makeRenderer(c.columns);
    show(*renderer, c.status, c.progress);
    const int cells = std::max(10, std::min(30, c.columns / 3));
    EXPECT_EQ(screen(),
              std::vector<std::string>{barOf(c.progress == 1.0f ? cells : 0, cells) + c.shown});
  }
}

TEST_F(TerminalRendererTest, AnAlertsPromptStaysOnScreenUntilItIsAnswered) {
  auto renderer = makeRenderer();
  show(*renderer, "0 of 3");
  int taps = 0;
  auto alert = UIAlertController::alertControllerWithTitle("Import Failed", "IMG_1.JPG is damaged.",
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default,
                                                  [&](const auto&) { ++taps; }));
  renderer->presentAlert(alert);
  // Imports go on while the alert waits.
  show(*renderer, "1 of 3", 0.3f);
  show(*renderer, "2 of 3", 0.6f);
  const std::vector<std::string> asking = {
      barOf(0) + "0 of 3", "Import Failed: IMG_1.JPG is damaged.", "Press Enter for OK."};
  EXPECT_EQ(screen(), asking);

  typeAndEnd("\n");
  env.runUntilIdle();
  EXPECT_EQ(taps, 1);
  show(*renderer, "2 of 3", 0.6f);
  std::vector<std::string> answered = asking;
  answered.push_back(barOf(16) + "2 of 3");
  EXPECT_EQ(screen(), answered);
}

TEST_F(TerminalRendererTest, LogLinesTakeRowsOfTheirOwnAboveTheStatusLineAndPicture) {
  auto renderer = makeRenderer(80, true);
  Bytes checkerboard(8 * 8 * 3);
  for (size_t i = 0; i < checkerboard.size(); ++i)
    checkerboard[i] = ((i / 3) % 8 + (i / 24)) % 2 ? 255 : 0;
  preview->setImage(std::make_shared<UIImage>(
      CGImage::create(8, 8, CGImage::PixelFormat::RGB8, std::move(checkerboard), nullptr)));
  show(*renderer, "0 of 3");
  const std::vector<std::string> block = screen();
  ASSERT_GT(block.size(), 1u);  // the picture's rows, then the status line

  renderer->writeLogLine("error = The file \u201CIMG_2.JPG\u201D couldn\u2019t be opened.");
  renderer->writeLogLine("no image URL provided");
  show(*renderer, "1 of 3", 0.3f);
  std::vector<std::string> expected = {
      "error = The file \u201CIMG_2.JPG\u201D couldn\u2019t be opened.", "no image URL provided"};
  expected.insert(expected.end(), block.begin(), block.end() - 1);
  expected.push_back(barOf(8) + "1 of 3");
  EXPECT_EQ(screen(), expected);

  // While a question waits, a log line comes above its prompt, which is asked again below it.
  auto alert = UIAlertController::alertControllerWithTitle("Title", "Message",
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("No", UIAlertActionStyle::Cancel, nullptr));
  alert->addAction(UIAlertAction::actionWithTitle("Yes", UIAlertActionStyle::Default, nullptr));
  renderer->presentAlert(alert);
  renderer->writeLogLine("late line");
  expected.insert(expected.end(), {"Title: Message", "  [1] No", "  [2] Yes", "late line", ">"});
  EXPECT_EQ(screen(), expected);
  typeAndEnd("2\n");
  env.runUntilIdle();
}

TEST_F(TerminalRendererTest, LogLinesOfManyThreadsStayWholeBesideRedraws) {
  auto renderer = makeRenderer();
  ConsoleLog::Sink previous =
      ConsoleLog::setSink([renderer](std::string_view line) { renderer->writeLogLine(line); });
  constexpr int kThreads = 4, kLines = 100;
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &start] {
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i)
        ConsoleLog::write("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  start.arrive_and_wait();
  for (int i = 0; i <= 200; ++i)
    show(*renderer, std::to_string(i) + " of 200", static_cast<float>(i) / 200.0f);
  for (auto& thread : threads)
    thread.join();
  ConsoleLog::setSink(std::move(previous));

  const std::vector<std::string> rows = screen();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kThreads * kLines + 1));
  std::set<std::string> lines(rows.begin(), rows.end() - 1);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i)
      EXPECT_EQ(lines.count("thread " + std::to_string(t) + " line " + std::to_string(i)), 1u);
  }
  EXPECT_EQ(rows.back(), barOf(26) + "200 of 200");
}

TEST_F(TerminalRendererTest, AQuestionIsAnsweredInTheUsersLanguageOrAskedAgain) {
  const struct {
    const char* language;
    std::string typed;            // the input ends after it
    std::optional<bool> allowed;  // nothing: no button was taken
    size_t prompts;
  } cases[] = {
      {"fr", "oui\n", true, 1},
      {"fr", "Non\n", false, 1},
      {"fr", "y\n", true, 1},
      {"de", "J\n", true, 1},
      {"es", "s\u00ED\n", true, 1},
      {"ja", "\u306F\u3044\n", true, 1},
      {"ja", "\uFF11\n", false, 1},  // a full-width digit
      {"zh-HK", "\u5426\n", false, 1},
      {"en", "2\n", true, 1},
      {"en", "maybe\n\n3\n yes \n", true, 4},
      {"en", "maybe\n", std::nullopt, 2},
      {"en", "", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.typed);
    m_environment.set("LANGUAGE", c.language);
    std::fclose(std::exchange(m_output, std::tmpfile()));
    ::close(m_keyboard[0]);
    closeKeyboard();
    ASSERT_EQ(::pipe(m_keyboard), 0);
    auto renderer = makeRenderer();
    std::optional<bool> allowed;
    auto alert = UIAlertController::alertControllerWithTitle("Access", "May it?",
                                                             UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("Don\u2019t Allow", UIAlertActionStyle::Cancel,
                                                    [&](const auto&) { allowed = false; }));
    alert->addAction(UIAlertAction::actionWithTitle("Allow", UIAlertActionStyle::Default,
                                                    [&](const auto&) { allowed = true; }));
    renderer->presentAlert(alert);
    typeAndEnd(c.typed);
    env.runUntilIdle();
    EXPECT_EQ(allowed, c.allowed);
    const std::string shown = output();
    size_t prompts = 0;
    for (size_t at = shown.find("> "); at != std::string::npos; at = shown.find("> ", at + 1))
      ++prompts;
    EXPECT_EQ(prompts, c.prompts);
  }
}

}  // namespace
}  // namespace platform
