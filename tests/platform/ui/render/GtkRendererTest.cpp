#include "platform/ui/render/GtkRenderer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/imageio/CGImage.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/OutletRecorder.h"
#include "platform/testing/GtkWidgets.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/ScreenCapture.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/XvfbDisplay.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/GLibDeadline.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::ScreenCapture;
using testing::XvfbDisplay;
namespace GtkWidgets = testing::GtkWidgets;
using Pixel = ScreenCapture::Pixel;
using Frame = XvfbDisplay::Frame;

// Names both the storyboard to load and the windows to look for on the display.
constexpr const char* kProgram = "LumetraAction";
constexpr auto kBound = 20s;  // real time; only a broken window system ever reaches it
// This and the mark's colour differ by far more than near() tolerates, so pixels of one are not
// counted as the other.
constexpr Pixel kPreviewColour{220, 40, 160};
constexpr Pixel kMarkColour{30, 200, 60};

// The panel the programs show, made from the program's interface with the rounded background its
// controller gives it.
struct Panel {
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIView> container;
  std::shared_ptr<UIImageView> preview;
  std::shared_ptr<UIProgressView> bar;
  std::shared_ptr<UILabel> status;
  std::shared_ptr<UIImageView> mark;
};

using testing::OutletRecorder;

Panel makePanel() {
  auto controller = std::make_shared<OutletRecorder>();
  // Loading is what fills the recorder's map, so it comes before the lookups below.
  controller->loadViewFromStoryboard(kProgram);
  Panel panel;
  panel.window = std::make_shared<UIWindow>(CGRect{{0, 0}, {1024, 768}});
  panel.window->setRootViewController(controller);
  panel.container = controller->views.at("containerView");
  // A missing outlet name makes at() throw, while a view of another class gives a null pointer
  // here, which the later uses do not check for.
  panel.preview = std::dynamic_pointer_cast<UIImageView>(controller->views.at("imageView"));
  panel.bar = std::dynamic_pointer_cast<UIProgressView>(controller->views.at("progressView"));
  panel.status = std::dynamic_pointer_cast<UILabel>(controller->views.at("fileStatusLabel"));
  panel.mark = std::dynamic_pointer_cast<UIImageView>(controller->views.at("doneImageView"));
  auto background = CAShapeLayer::layer();
  background->setFillColor(CGColor{0, 0, 0, 0.85});
  background->setPath(
      CGPathCreateWithRoundedRect(CGRect{{0, 0}, panel.container->bounds().size}, 8, 8, nullptr));
  // Directly under the preview's layer, so the background is painted behind the preview and not
  // over it.
  panel.container->layer()->insertSublayerBelow(background, panel.preview->layer().get());
  return panel;
}

// Builds three bytes per pixel, as the RGB8 format needs, so the picture has no alpha and its
// colour reaches the screen unblended.
std::shared_ptr<UIImage> solidPicture(size_t width, size_t height, Pixel colour) {
  Bytes pixels;
  for (size_t i = 0; i < width * height; ++i)
    pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue});
  return std::make_shared<UIImage>(CGImage::create(width, height, CGImage::PixelFormat::RGB8,
                                                   std::move(pixels), CGColorSpace::sRGB()));
}

// Compares channel by channel and includes the limit, so a red of 220 matches 212 to 228. The
// margin absorbs small differences from scaling and painting.
bool near(Pixel a, Pixel b, int tolerance = 8) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

// The right and bottom edges are left out, so a frame of 20 × 20 looks at exactly 400 pixels and
// an empty one gives 0.
int count(const ScreenCapture& shot, const Frame& frame, const std::function<bool(Pixel)>& test) {
  int found = 0;
  for (int y = frame.y; y < frame.y + frame.height; ++y) {
    for (int x = frame.x; x < frame.x + frame.width; ++x)
      found += test(shot.at(x, y)) ? 1 : 0;
  }
  return found;
}

// The texts GTK shows in its windows, in widget order, and how many of their characters no font
// has a glyph for.
struct ShownTexts {
  std::vector<std::string> texts;
  int missingGlyphs = 0;
};

void collectTexts(GtkWidget* widget, ShownTexts& shown) {
  // Returning here skips the children as well, so text inside a hidden container is not reported
  // as shown.
  if (!gtk_widget_get_visible(widget))
    return;
  if (GTK_IS_LABEL(widget)) {
    shown.texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    shown.missingGlyphs +=
        pango_layout_get_unknown_glyphs_count(gtk_label_get_layout(GTK_LABEL(widget)));
  }
  // A widget comes before its children and siblings keep their order; the alert test compares its
  // texts in this order.
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    collectTexts(child, shown);
}

// Of every window shown, or of the dialogs alone.
ShownTexts shownTexts(bool dialogsOnly = false) {
  ShownTexts shown;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    if (!dialogsOnly || GTK_IS_DIALOG(window))
      collectTexts(window, shown);
    g_object_unref(window);
  }
  return shown;
}

// What assistive technologies would read of `widget` for `property` when that is not `text`;
// empty when it is.
std::string unlessLabelled(GtkWidget* widget, GtkAccessibleProperty property, const char* text) {
  char* value = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget), property, text);
  const std::string shown = value ? std::string("'") + value + "'" : "";
  g_free(value);
  return shown;
}

// The whole label must match; a longer text that merely includes the wanted one does not count.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class GtkRendererTest : public ::testing::Test {
 protected:
  GtkRendererTest() {
    // LC_ALL would override LANG, so it is removed for the chosen locale to take effect.
    m_environment.set("LC_ALL", std::nullopt).set("LANG", "C.UTF-8").set("LANGUAGE", "en");
    // GTK_THEME forces a theme on GTK, which would keep the light and dark test from seeing the
    // desktop's preference.
    m_environment.unset("GTK_THEME");
  }
  void SetUp() override {
    m_display = XvfbDisplay::shared();
    // A fatal failure in SetUp keeps the test body from running, so the tests use the display
    // without checking it again.
    ASSERT_NE(m_display, nullptr);
  }
  void TearDown() override {
    // The pointer is null when a test never opened a renderer or has already reset it. The test
    // that closes the window has called finish() itself, so finish() must bear being called twice.
    if (m_renderer)
      m_renderer->finish();
    // The application outlives the fixture, so it must not be left with this test's renderer as
    // its host.
    UIApplication::sharedApplication()->setPresentationHost(nullptr);
  }

  void open() {
    m_renderer = GtkRenderer::open([this] { ++m_closeRequests; },
                                   [] { ADD_FAILURE() << "the display was lost"; });
    ASSERT_TRUE(m_renderer);
  }
  std::string text(const std::string& key) {
    return NSBundle::mainBundle()->localizedStringForKey(key, "", "Common");
  }
  // Runs the main queue and the windows' events until `condition` holds; false when kBound of
  // real time passed first.
  bool runUntil(const std::function<bool()>& condition) {
    const GLibDeadline deadline(std::chrono::duration_cast<std::chrono::milliseconds>(kBound));
    // The main queue waits inside GLib while work is pending; once it is idle, the next window
    // event is waited for here.
    while (!m_tasks.runUntil([&] { return deadline.passed() || condition(); }))
      g_main_context_iteration(nullptr, TRUE);
    return condition();
  }
  // What the screen shows once everything rendered so far is painted.
  std::optional<ScreenCapture> paintedScreen() {
    if (!m_renderer->waitUntilPainted(kBound))
      return std::nullopt;
    return ScreenCapture::take(*m_display);
  }
  Frame windowFrame() {
    const auto frames = m_display->windowFrames(kProgram);
    EXPECT_FALSE(frames.empty());
    return frames.empty() ? Frame{} : frames.front();
  }
  // Keeps what the screen showed of the program's topmost window (the dialog, when one is
  // shown), when asked to.
  void keepScreenshot(const ScreenCapture& shot, const std::string& name) {
    const char* folder = std::getenv("LUMETRA_SCREENSHOT_DIR");
    const auto frames = m_display->windowFrames(kProgram);
    if (!folder || !*folder || frames.empty())
      return;
    EXPECT_TRUE(shot.cropped(frames.back()).writePNG(std::string(folder) + "/" + name + ".png"));
  }

  // Members are destroyed in reverse order, so the renderer is released before the bundle and the
  // tasks, and the environment variables are restored last.
  testing::ScopedEnvironment m_environment;
  testing::TaskEnvironment m_tasks;
  // The photo library test looks up the stored answer under this same identifier.
  testing::ScopedMainBundle m_bundle{"com.lumetra.LumetraAction",
                                     NSBundle::defaultResourceDirectory()};
  XvfbDisplay* m_display = nullptr;
  std::shared_ptr<GtkRenderer> m_renderer;
  int m_closeRequests = 0;
};

// The parameter is the language the panel's texts are shown in.
class GtkRendererPanelTest : public GtkRendererTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(GtkRendererPanelTest, ShowsEachStageOfARunAsTheViewModelHasIt) {
  const std::string language = GetParam();
  m_environment.set("LANGUAGE", language);
  open();
  Panel panel = makePanel();
  const struct {
    const char* name;
    float progress;
    bool preview;
    bool finished;
  } stages[] = {
      {"1-start", 0.0f, false, false},
      {"2-mid-run", 0.4f, true, false},
      {"3-finished", 1.0f, true, true},
  };
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.name);
    // What the controller sets at each stage.
    panel.bar->setProgress(stage.progress);
    panel.status->setText(stage.progress == 0.0f ? text("Preparing")
                          : stage.finished       ? text("File Status Finished")
                                           : stringWithFormat(text("File Status String Format"),
                                                              int64_t{2}, int64_t{5}));
    panel.preview->setImage(stage.preview ? solidPicture(600, 400, kPreviewColour) : nullptr);
    panel.mark->setImage(solidPicture(20, 20, kMarkColour));
    panel.mark->setHidden(!stage.finished);
    m_renderer->render(*panel.window);
    const std::optional<ScreenCapture> painted = paintedScreen();
    ASSERT_TRUE(painted);
    const ScreenCapture& shot = *painted;
    keepScreenshot(shot, language + "-" + stage.name);

    // The window holds the panel and its margin, then the Cancel button at its bottom right; the
    // views stand where the interface puts them.
    const Frame window = windowFrame();
    const CGSize size = panel.container->frame().size;
    EXPECT_EQ(window.width, static_cast<int>(size.width + 2 * GtkRenderer::kPanelMargin));
    GtkWidget* cancel = GtkWidgets::button(text("Cancel"));
    ASSERT_NE(cancel, nullptr);
    const CGRect button = GtkWidgets::bounds(cancel);
    EXPECT_GE(button.origin.y, size.height + 2 * GtkRenderer::kPanelMargin);
    EXPECT_NEAR(button.origin.x + button.size.width, window.width - GtkRenderer::kPanelMargin, 1);
    EXPECT_NEAR(button.origin.y + button.size.height, window.height - GtkRenderer::kPanelMargin, 1);
    auto onScreen = [&](const UIView& view) {
      const CGRect& f = view.frame();
      return Frame{window.x + static_cast<int>(GtkRenderer::kPanelMargin + f.origin.x),
                   window.y + static_cast<int>(GtkRenderer::kPanelMargin + f.origin.y),
                   static_cast<int>(f.size.width), static_cast<int>(f.size.height)};
    };
    const Frame preview = onScreen(*panel.preview);
    const Frame bar = onScreen(*panel.bar);
    const Frame status = onScreen(*panel.status);
    const Frame mark = onScreen(*panel.mark);
    const Pixel background = shot.at(preview.x + preview.width / 2, preview.y + preview.height + 6);

    // The preview, fitted whole: 600 × 400 in 300 × 416 is 300 × 200, centred.
    const int previewPixels = count(shot, preview, [](Pixel p) { return near(p, kPreviewColour); });
    if (stage.preview) {
      EXPECT_NEAR(previewPixels, 300 * 200, 300 * 200 / 50);
      EXPECT_TRUE(near(shot.at(preview.x + 150, preview.y + 208), kPreviewColour));
      EXPECT_FALSE(near(shot.at(preview.x + 150, preview.y + 100), kPreviewColour));
    } else {
      EXPECT_EQ(previewPixels, 0);
    }

    // The bar's filled part, in the theme's accent, is the fraction of its width.
    Frame barMiddleRow = bar;
    barMiddleRow.y += bar.height / 2;
    barMiddleRow.height = 1;
    const int filled = count(shot, barMiddleRow, [](Pixel p) {
      return std::max({p.red, p.green, p.blue}) - std::min({p.red, p.green, p.blue}) > 60;
    });
    EXPECT_NEAR(filled, stage.progress * static_cast<float>(bar.width), 0.03 * bar.width);

    // The status line says what the view model says, in glyphs the fonts have, and shows ink.
    const ShownTexts texts = shownTexts();
    EXPECT_TRUE(contains(texts.texts, panel.status->text())) << panel.status->text();
    EXPECT_EQ(texts.missingGlyphs, 0);
    EXPECT_GT(
        count(shot, status, [&](Pixel p) { return std::abs(p.luma() - background.luma()) > 80; }),
        20);

    const int markPixels = count(shot, mark, [](Pixel p) { return near(p, kMarkColour); });
    if (stage.finished)
      EXPECT_GT(markPixels, 20 * 20 * 9 / 10);
    else
      EXPECT_EQ(markPixels, 0);
  }
}

// Japanese needs glyphs that Latin fonts lack, which gives the missing-glyph check something to
// find.
INSTANTIATE_TEST_SUITE_P(Languages, GtkRendererPanelTest, ::testing::Values("en", "ja"));

// A screen reader reads the panel's parts by what the interface calls them, in the user's
// language, the bar as the status line says it, and the plain containers not at all.
TEST_F(GtkRendererTest, NamesThePanelsPartsToAssistiveTechnologies) {
  m_environment.set("LANGUAGE", "de");
  open();
  Panel panel = makePanel();
  panel.bar->setProgress(0.4f);
  panel.status->setText("2 von 5");
  m_renderer->render(*panel.window);
  ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));

  const std::optional<GtkWidgets::PanelParts> parts = GtkWidgets::panelParts();
  ASSERT_TRUE(parts) << "not one panel of two pictures, a bar and a status line";
  GtkWidget* preview = parts->preview;
  GtkWidget* mark = parts->mark;
  GtkWidget* bar = parts->bar;
  GtkWidget* status = parts->status;

  EXPECT_EQ(unlessLabelled(preview, GTK_ACCESSIBLE_PROPERTY_LABEL, "Vorschau"), "");
  EXPECT_EQ(unlessLabelled(mark, GTK_ACCESSIBLE_PROPERTY_LABEL, "Fertig"), "");
  EXPECT_EQ(unlessLabelled(bar, GTK_ACCESSIBLE_PROPERTY_LABEL, "Fortschritt"), "");
  // Named by its text as GTK keeps it; what the interface calls it describes it.
  EXPECT_EQ(unlessLabelled(status, GTK_ACCESSIBLE_PROPERTY_LABEL, "2 von 5"), "");
  EXPECT_EQ(unlessLabelled(status, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "Status"), "");
  char* relation = gtk_test_accessible_check_relation(
      GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_RELATION_LABELLED_BY, status, nullptr);
  EXPECT_EQ(relation, nullptr) << relation;
  g_free(relation);
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(preview), GTK_ACCESSIBLE_ROLE_IMG));
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_ROLE_PROGRESS_BAR));
  // The panel groups its parts; no container in it is read by its widget's type.
  GtkWidget* panelWidget = gtk_widget_get_parent(preview);
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(panelWidget), GTK_ACCESSIBLE_ROLE_GROUP));
  // No frame of the window, the panel's or the window's own, is read out by its toolkit name.
  const std::vector<GtkWidget*> containers = GtkWidgets::ofType(GTK_TYPE_FIXED);
  EXPECT_FALSE(containers.empty());
  for (GtkWidget* fixed : containers) {
    const GtkAccessibleRole role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(fixed));
    EXPECT_TRUE(role == GTK_ACCESSIBLE_ROLE_GROUP || role == GTK_ACCESSIBLE_ROLE_GENERIC) << role;
  }

  // A name the view changes or gives up is what is read next.
  panel.preview->setAccessibilityLabel("Bild");
  panel.mark->setAccessibilityLabel("");
  m_renderer->render(*panel.window);
  EXPECT_EQ(unlessLabelled(preview, GTK_ACCESSIBLE_PROPERTY_LABEL, "Bild"), "");
  EXPECT_FALSE(
      gtk_test_accessible_has_property(GTK_ACCESSIBLE(mark), GTK_ACCESSIBLE_PROPERTY_LABEL));
}

TEST_F(GtkRendererTest, AlertsAreDialogsAnsweredWithTheKeyboard) {
  using Style = UIAlertActionStyle;
  constexpr int kNone = -1;  // dismissed with no button taken
  const struct {
    std::vector<std::pair<const char*, Style>> actions;
    std::vector<const char*> keys;
    int chosen;
  } cases[] = {
      // Enter takes the plain button, wherever it stands.
      {{{"Don't Allow", Style::Cancel}, {"Allow", Style::Default}}, {"Return"}, 1},
      // Escape leaves a choice between buttons unmade, whatever their styles.
      {{{"Don't Allow", Style::Cancel}, {"Allow", Style::Default}}, {"Escape"}, kNone},
      {{{"Keep", Style::Default}, {"Delete", Style::Destructive}, {"Cancel", Style::Cancel}},
       {"Escape"},
       kNone},
      // With nothing plain to put forward, Enter takes the cancel-style button.
      {{{"Delete", Style::Destructive}, {"Cancel", Style::Cancel}}, {"Return"}, 1},
      // A notice with one button is taken as read.
      {{{"OK", Style::Default}}, {"Escape"}, 0},
      // Enter takes the focused button once the user has moved on.
      {{{"Keep", Style::Default}, {"Delete", Style::Destructive}}, {"Tab", "Return"}, 1},
  };
  open();
  Panel panel = makePanel();
  m_renderer->render(*panel.window);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.actions.front().first) + " " + c.keys.back());
    auto alert = UIAlertController::alertControllerWithTitle("A question", "Pick one.",
                                                             UIAlertControllerStyle::Alert);
    int chosen = -1;
    std::vector<std::string> titles;
    for (size_t i = 0; i < c.actions.size(); ++i) {
      titles.push_back(c.actions[i].first);
      alert->addAction(UIAlertAction::actionWithTitle(
          c.actions[i].first, c.actions[i].second,
          [&chosen, i](const auto&) { chosen = static_cast<int>(i); }));
    }
    m_renderer->presentAlert(alert);
    ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
    ASSERT_EQ(m_display->windowFrames(kProgram).size(), 2u);

    // Title, message, then one button per action, in order.
    std::vector<std::string> shown;
    for (const std::string& t : shownTexts(true).texts) {
      if (t == "A question" || t == "Pick one." || contains(titles, t))
        shown.push_back(t);
    }
    std::vector<std::string> expected = {"A question", "Pick one."};
    expected.insert(expected.end(), titles.begin(), titles.end());
    EXPECT_EQ(shown, expected);

    ASSERT_TRUE(m_display->focusWindow(kProgram));
    for (const char* key : c.keys)
      ASSERT_TRUE(m_display->pressKey(key));
    if (c.chosen == kNone) {
      ASSERT_TRUE(runUntil([&] { return m_display->windowFrames(kProgram).size() == 1; }));
      m_tasks.runUntilIdle();
    } else {
      ASSERT_TRUE(runUntil([&] { return chosen >= 0; }));
    }
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(alert->isAnswered(), c.chosen != kNone);
    ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
    EXPECT_EQ(m_display->windowFrames(kProgram).size(), 1u);
  }
}

TEST_F(GtkRendererTest, ShowsOneAlertAtATimeInTheOrderPresented) {
  open();
  Panel panel = makePanel();
  m_renderer->render(*panel.window);
  // Titles are added as the handlers run, so the list records the order of the answers.
  std::vector<std::string> answered;
  std::shared_ptr<UIAlertController> alerts[2];
  // Both alerts are presented before either is answered, which leaves the second waiting behind
  // the first.
  for (int i = 0; i < 2; ++i) {
    const std::string title = "Alert " + std::to_string(i + 1);
    alerts[i] =
        UIAlertController::alertControllerWithTitle(title, "", UIAlertControllerStyle::Alert);
    alerts[i]->addAction(UIAlertAction::actionWithTitle(
        "OK", UIAlertActionStyle::Default,
        [&answered, title](const auto&) { answered.push_back(title); }));
    m_renderer->presentAlert(alerts[i]);
  }
  for (int i = 0; i < 2; ++i) {
    // Two windows and not three: the panel and a single dialog, although two alerts were
    // presented.
    ASSERT_TRUE(runUntil([&] { return m_display->windowFrames(kProgram).size() == 2; }));
    ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
    const auto texts = shownTexts().texts;
    EXPECT_TRUE(contains(texts, "Alert " + std::to_string(i + 1)));
    // 2 − i names the other alert: number 2 in the first round, number 1 in the second.
    EXPECT_FALSE(contains(texts, "Alert " + std::to_string(2 - i)));
    ASSERT_TRUE(m_display->focusWindow(kProgram));
    ASSERT_TRUE(m_display->pressKey("Return"));
    ASSERT_TRUE(runUntil([&] { return answered.size() == static_cast<size_t>(i + 1); }));
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"Alert 1", "Alert 2"}));
}

TEST_F(GtkRendererTest, PhotoLibraryQuestionAnsweredInTheWindowIsKept) {
  const struct {
    const char* language;
    std::vector<const char*> keys;  // none: the dialog is closed as the window manager closes it
    PHAuthorizationStatus answer;
  } cases[] = {
      {"en", {"Return"}, PHAuthorizationStatusAuthorized},
      {"fr", {"Left", "Return"}, PHAuthorizationStatusDenied},
      // Leaving the question keeps nothing: it is asked again next time.
      {"ja", {"Escape"}, PHAuthorizationStatusNotDetermined},
      {"de", {}, PHAuthorizationStatusNotDetermined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    m_environment.set("LANGUAGE", c.language);
    testing::TemporaryPhotoLibrary library;
    NSBundle::mainBundle()->setPhotoLibraryAddUsageDescription(stringWithFormat(
        NSBundle::mainBundle()->localizedStringForKey(
            "Pictures you share with it are added to the album \u201C%@\u201D.", "", ""),
        std::string("Sent to Lumetra")));
    open();
    UIApplication::sharedApplication()->setPresentationHost(m_renderer);
    Panel panel = makePanel();
    m_renderer->render(*panel.window);

    // Asked from the library's thread, which waits for the answer: no terminal needed.
    std::atomic<int> status = -1;
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus answer) { status = answer; });
    ASSERT_TRUE(runUntil([&] { return m_display->windowFrames(kProgram).size() == 2; }));
    const std::optional<ScreenCapture> shot = paintedScreen();
    ASSERT_TRUE(shot);
    keepScreenshot(*shot, std::string(c.language) + "-4-dialog");
    EXPECT_EQ(shownTexts().missingGlyphs, 0);
    ASSERT_TRUE(m_display->focusWindow(kProgram));
    for (const char* key : c.keys)
      ASSERT_TRUE(m_display->pressKey(key));
    if (c.keys.empty()) {
      ASSERT_TRUE(m_display->askToClose(kProgram));
    }
    ASSERT_TRUE(runUntil([&] { return status.load() >= 0; }));
    EXPECT_EQ(status.load(), c.answer);
    EXPECT_EQ(library.store()->authorizationStatus("com.lumetra.LumetraAction"), c.answer);

    m_renderer->finish();
    m_renderer.reset();
    UIApplication::sharedApplication()->setPresentationHost(nullptr);
  }
}

TEST_F(GtkRendererTest, ClosingTheWindowAsksTheProgramToEnd) {
  open();
  Panel panel = makePanel();
  m_renderer->render(*panel.window);
  ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
  ASSERT_TRUE(m_display->askToClose(kProgram));
  ASSERT_TRUE(runUntil([&] { return m_closeRequests > 0; }));
  // The request only reaches the callback, once; the window stays until finish() is called.
  EXPECT_EQ(m_closeRequests, 1);
  // The program decides when the window goes.
  EXPECT_EQ(m_display->windowFrames(kProgram).size(), 1u);
  m_renderer->finish();
  // Waits until the X server has handled the requests sent so far, so the window's removal shows
  // in the frames read next.
  gdk_display_sync(gdk_display_get_default());
  EXPECT_TRUE(m_display->windowFrames(kProgram).empty());
}

// What the run told the person ends it in one dialog, titled by what happened, listing every line;
// the run waits for its answer.
TEST_F(GtkRendererTest, WhatTheRunToldIsOneDialogAtTheEnd) {
  using Kind = UserReport::Kind;
  const struct {
    std::vector<std::pair<Kind, std::string>> told;
    const char* title;  // nothing: no dialog
  } cases[] = {
      {{{Kind::ItemNotShared, "a.txt: Not a picture or a link"},
        {Kind::ItemNotShared, "b.jpg: No such file"}},
       "Some items were not shared"},
      {{{Kind::ItemNotShared, "a.txt: Not a picture or a link"},
        {Kind::RunStopped, "Nothing to share: none of the items is a picture or a link."}},
       "Nothing was shared"},
      {{{Kind::Notice, "No program opens links here."}}, kProgram},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title ? c.title : "nothing told");
    open();
    Panel panel = makePanel();
    m_renderer->render(*panel.window);
    ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
    for (const auto& [kind, line] : c.told)
      m_renderer->tellUser(line, kind);
    // The person reads the dialog and answers it while the run waits for the answer.
    struct Person {
      XvfbDisplay* display;
      std::vector<std::string> shown;
      bool answered = false;
    } person{m_display, {}, false};
    const guint reading = g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<Person*>(data);
          if (p->display->windowFrames(kProgram).size() != 2)
            return G_SOURCE_CONTINUE;
          p->shown = shownTexts(true).texts;
          p->answered = p->display->focusWindow(kProgram) && p->display->pressKey("Return");
          return G_SOURCE_REMOVE;
        },
        &person);
    m_renderer->waitForAnswers();
    if (!person.answered)
      g_source_remove(reading);
    const bool answered = person.answered;
    const std::vector<std::string>& shown = person.shown;
    EXPECT_EQ(answered, c.title != nullptr);
    if (c.title) {
      EXPECT_TRUE(contains(shown, c.title));
      std::string lines;
      for (const auto& [kind, line] : c.told)
        lines += (lines.empty() ? "" : "\n") + line;
      EXPECT_TRUE(contains(shown, lines)) << lines;
    }
    m_renderer->finish();
    m_renderer.reset();
  }
}

// Cancel, Escape and Ctrl+W stop a run as closing its window does; once the work is finished,
// each only puts the window away, answering what waited as left unanswered, and the run goes on.
TEST_F(GtkRendererTest, StoppingTheRunUntilItsWorkIsFinishedThenPuttingTheWindowAway) {
  auto application = UIApplication::sharedApplication();
  const struct {
    const char* what;
    std::function<bool(GtkRenderer&)> stop;
  } ways[] = {
      {"Cancel",
       [this](GtkRenderer&) {
         GtkWidget* button = GtkWidgets::button(text("Cancel"));
         return button && gtk_widget_activate(button);
       }},
      {"Escape",
       [this](GtkRenderer&) {
         return m_display->focusWindow(kProgram) && m_display->pressKey("Escape");
       }},
      {"closed", [this](GtkRenderer&) { return m_display->askToClose(kProgram); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    application->setWorkFinished(false);
    open();
    Panel panel = makePanel();
    m_renderer->render(*panel.window);
    ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
    m_closeRequests = 0;
    ASSERT_TRUE(way.stop(*m_renderer));
    ASSERT_TRUE(runUntil([&] { return m_closeRequests > 0; }));
    EXPECT_EQ(m_closeRequests, 1);
    m_renderer->finish();
    m_renderer.reset();
  }

  // The last item is done: the button says Close, and closing stops nothing.
  application->setWorkFinished(true);
  m_closeRequests = 0;
  open();
  Panel panel = makePanel();
  m_renderer->render(*panel.window);
  ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
  EXPECT_EQ(GtkWidgets::button(text("Cancel")), nullptr);
  ASSERT_NE(GtkWidgets::button(NSBundle::mainBundle()->localizedStringForKey("Close", "", "Desktop")),
            nullptr);
  // What the run told the person comes first: the window goes once it is read.
  m_renderer->tellUser("b.jpg: No such file or directory", UserReport::Kind::ItemNotShared);
  ASSERT_TRUE(m_display->askToClose(kProgram));
  ASSERT_TRUE(runUntil([&] { return m_display->windowFrames(kProgram).size() == 2; }));
  EXPECT_TRUE(contains(shownTexts(true).texts, "b.jpg: No such file or directory"));
  ASSERT_TRUE(m_display->focusWindow(kProgram));
  ASSERT_TRUE(m_display->pressKey("Return"));
  ASSERT_TRUE(runUntil([&] { return m_display->windowFrames(kProgram).empty(); }));
  EXPECT_EQ(m_closeRequests, 0);
  // Alerts shown after the window went are answered as nobody answering would: a notice is taken
  // as read, a choice stays unmade.
  bool chose = false;
  bool read = false;
  auto question =
      UIAlertController::alertControllerWithTitle("Keep it?", "", UIAlertControllerStyle::Alert);
  for (const char* title : {"No", "Yes"})
    question->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default,
                                                       [&](const auto&) { chose = true; }));
  auto notice =
      UIAlertController::alertControllerWithTitle("Done", "", UIAlertControllerStyle::Alert);
  notice->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default,
                                                   [&](const auto&) { read = true; }));
  m_renderer->presentAlert(question);
  m_renderer->presentAlert(notice);
  ASSERT_TRUE(runUntil([&] { return read; }));
  EXPECT_FALSE(chose);
  EXPECT_TRUE(m_display->windowFrames(kProgram).empty());
  m_renderer->waitForAnswers();  // nothing left to wait for
  application->setWorkFinished(false);
}

// On a monitor at twice the scale, 1280 × 800 pixels hold 640 × 400 points: the panel is drawn
// smaller so that the window, title bar included, fits the monitor.
TEST_F(GtkRendererTest, TheWindowFitsTheMonitorAtAnyScale) {
  m_environment.set("GDK_SCALE", "2");
  open();
  const std::optional<CGSize> room = m_renderer->screenSize();
  ASSERT_TRUE(room);
  EXPECT_LE(room->width, XvfbDisplay::kWidth / 2);
  EXPECT_LE(room->height, XvfbDisplay::kHeight / 2 - GtkRenderer::kTitleBarAllowance);
  // A panel as CopyToLumetra sizes it on a large screen, taller than the room.
  Panel panel = makePanel();
  panel.container->setFrame(CGRect{{0, 0}, {600, 600}});
  m_renderer->render(*panel.window);
  ASSERT_TRUE(m_renderer->waitUntilPainted(kBound));
  const Frame window = windowFrame();  // in the display's pixels
  EXPECT_LE(window.width, XvfbDisplay::kWidth);
  EXPECT_LE(window.height + 2 * GtkRenderer::kTitleBarAllowance, XvfbDisplay::kHeight);
  // Drawn whole and kept in proportion: the Cancel button still stands inside the window.
  GtkWidget* cancel = GtkWidgets::button(text("Cancel"));
  ASSERT_NE(cancel, nullptr);
  const CGRect button = GtkWidgets::bounds(cancel);
  EXPECT_LE((button.origin.y + button.size.height) * 2, window.height);
  EXPECT_GT(window.height, 300);
}

// A desktop scaled to twice its pixels gets previews made at twice the size.
TEST_F(GtkRendererTest, ScreenScaleIsTheMonitorsScale) {
  // Comes before open(), so the renderer starts with the doubled scale.
  m_environment.set("GDK_SCALE", "2");
  open();
  EXPECT_EQ(m_renderer->screenScale(), 2);
}

TEST_F(GtkRendererTest, FollowsTheDesktopsLightOrDarkPreference) {
  // The source can be null when no schemas are installed at all. The schema is looked up first
  // because GSettings ends the whole process when asked for one that is missing.
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.interface", TRUE)
              : nullptr;
  if (!schema)
    GTEST_SKIP() << "GNOME's desktop settings are not installed (gsettings-desktop-schemas)";
  GSettings* desktop = g_settings_new_full(schema, nullptr, nullptr);
  // The settings object holds its own reference to the schema, so this one can be released at
  // once.
  g_settings_schema_unref(schema);
  open();
  Panel panel = makePanel();
  panel.bar->setProgress(0.4f);
  panel.status->setText(
      stringWithFormat(text("File Status String Format"), int64_t{2}, int64_t{5}));
  panel.preview->setImage(solidPicture(600, 400, kPreviewColour));
  // The panel's own background, between the preview and the bar, as painted now.
  auto panelLuma = [&](const std::string& screenshot) {
    m_renderer->render(*panel.window);
    const std::optional<ScreenCapture> shot = paintedScreen();
    if (!shot)
      return -1.0;
    if (!screenshot.empty())
      keepScreenshot(*shot, screenshot);
    const Frame window = windowFrame();
    return shot->at(window.x + 170, window.y + static_cast<int>(GtkRenderer::kPanelMargin) + 433)
        .luma();
  };
  auto preferDark = [] {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark == TRUE;
  };
  EXPECT_GT(panelLuma("light"), 170);

  g_settings_set_string(desktop, "color-scheme", "prefer-dark");
  // GTK's setting follows the desktop's through events, so the change is waited for before the
  // panel is rendered again.
  ASSERT_TRUE(runUntil(preferDark));
  const double dark = panelLuma("dark");
  // Without this check the −1 of a failed capture would pass as being below 80.
  EXPECT_GE(dark, 0);
  EXPECT_LT(dark, 80);

  // Goes back to the default and checks that the same open window turns light again.
  g_settings_reset(desktop, "color-scheme");
  ASSERT_TRUE(runUntil([&] { return !preferDark(); }));
  EXPECT_GT(panelLuma(""), 170);
  g_object_unref(desktop);
}

}  // namespace
}  // namespace platform
