/*
 * Renders the share panel in a real GTK window on a virtual X display and checks where its widgets
 * and pixels land. The fixture fixes the locale and the main bundle, then fetches the display. For
 * each picture shape the test builds a controller in a window, fills its views, renders, waits for
 * the paint and captures the screen. It compares the GTK widgets with the view frames first, then
 * counts pixels of the picture's colour in the capture. The order matters: a capture taken before
 * the paint, or a window left from the previous shape, would spoil the measurement.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>

#include "common/ProductConstants.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/NSBundle.h"
#include "platform/imageio/CGImage.h"
#include "platform/testing/GeometryPrinting.h"
#include "platform/testing/GtkWidgets.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/ScreenCapture.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/XvfbDisplay.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/GtkRenderer.h"
#include "share/ShareViewController.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using platform::testing::ScreenCapture;
using platform::testing::XvfbDisplay;
namespace GtkWidgets = platform::testing::GtkWidgets;
using Pixel = ScreenCapture::Pixel;
using Frame = XvfbDisplay::Frame;

constexpr const char* kTitle = "CopyToLumetra";
constexpr auto kBound = 20s;  // real time; only a broken window system ever reaches it
// Must stay far from the other colours in the window, because pixels near it are counted as
// picture. The finished mark's {30, 200, 60} is 190 away in red, well beyond the tolerance of 8 in
// near().
constexpr Pixel kPictureColour{220, 40, 160};

// Writes three bytes per pixel with no padding between rows, so 300 x 900 gives 810,000 bytes.
std::shared_ptr<UIImage> solidPicture(size_t width, size_t height, Pixel colour) {
  Bytes pixels;
  for (size_t i = 0; i < width * height; ++i)
    pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue});
  return std::make_shared<UIImage>(CGImage::create(width, height, CGImage::PixelFormat::RGB8,
                                                   std::move(pixels), CGColorSpace::sRGB()));
}

// Compares channel by channel, so red 220 matches 212 to 228. One channel outside its range is
// enough to reject the pixel.
bool near(Pixel a, Pixel b) {
  return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 8 &&
         std::abs(a.blue - b.blue) <= 8;
}

class ShareViewControllerWindowTest : public ::testing::Test {
 protected:
  // LC_ALL takes precedence over LANG, so it must not keep a value of its own. GTK_THEME would
  // replace the theme, and with it the sizes that widgets ask for.
  ShareViewControllerWindowTest() {
    m_environment.set("LC_ALL", std::nullopt).set("LANG", "C.UTF-8").set("LANGUAGE", "en");
    m_environment.unset("GTK_THEME");
  }
  void SetUp() override {
    m_display = XvfbDisplay::shared();
    // A fatal failure in SetUp keeps the test body from running, so the body may dereference
    // m_display without checking it again.
    ASSERT_NE(m_display, nullptr);
  }

  // Declared first and therefore destroyed last, after m_tasks and m_bundle.
  platform::testing::ScopedEnvironment m_environment;
  platform::testing::TaskEnvironment m_tasks;
  platform::testing::ScopedMainBundle m_bundle{std::string(lumetra::kCopyToLumetraBundleIdentifier),
                                               NSBundle::defaultResourceDirectory()};
  XvfbDisplay* m_display = nullptr;
};

// The panel at 600 x 600, with a picture far taller than the preview and one far wider: the
// widgets stand exactly at their views' frames, and the picture is drawn fitted inside the
// preview and nowhere else.
TEST_F(ShareViewControllerWindowTest, APictureOfAnyShapeStaysInsideThePreviewAndNothingOverlaps) {
  // The fitted size is the picture scaled by the smaller of 580 / width and 516 / height. For 300
  // x 900 that is 516 / 900 = 0.573, giving 172 x 516; for 1200 x 400 it is 580 / 1200 = 0.483,
  // giving 580 x 193.3.
  const struct {
    const char* name;
    size_t width, height;
    double fittedWidth, fittedHeight;  // in the 580 x 516 preview
  } cases[] = {
      {"portrait", 300, 900, 172, 516},
      {"landscape", 1200, 400, 580, 193.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = GtkRenderer::open([] {}, [] { ADD_FAILURE() << "the display was lost"; });
    ASSERT_TRUE(renderer);
    auto controller = std::make_shared<lumetra::ShareViewController>();
    controller->setExtensionContext(
        std::make_shared<NSExtensionContext>(NSExtensionContext::Items{}));
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    window->setRootViewController(controller);
    controller->viewWillAppear(false);
    // The window is 1024 x 768 but the panel must be 600 x 600. The numbers expected below rest on
    // that size, so a mismatch ends the test here.
    ASSERT_EQ(controller->containerView()->bounds().size, (CGSize{600, 600}));
    controller->imageView()->setImage(solidPicture(c.width, c.height, kPictureColour));
    // A full bar, a status text and a visible mark give each widget something to show, so the
    // layout is tested with all four in use.
    controller->progressView()->setProgress(1);
    controller->fileStatusLabel()->setText("Finished");
    controller->doneImageView()->setImage(solidPicture(20, 20, {30, 200, 60}));
    controller->doneImageView()->setHidden(false);
    renderer->render(*window);
    ASSERT_TRUE(renderer->waitUntilPainted(kBound));
    const std::optional<ScreenCapture> shot = ScreenCapture::take(*m_display);
    ASSERT_TRUE(shot);
    // Exactly one window may carry the title, or it would be unclear which frame the pixels below
    // belong to.
    const auto frames = m_display->windowFrames(kTitle);
    ASSERT_EQ(frames.size(), 1u);
    const Frame window600 = frames.front();
    // Pictures are written when the variable is set and not empty, for example as
    // copy-to-lumetra-portrait.png. A failed write fails the test.
    if (const char* folder = std::getenv("LUMETRA_SCREENSHOT_DIR"); folder && *folder) {
      EXPECT_TRUE(shot->cropped(window600).writePNG(std::string(folder) + "/copy-to-lumetra-" +
                                                    c.name + ".png"));
    }

    // Every widget at its view's frame, whatever the picture asks for.
    const std::optional<GtkWidgets::PanelParts> widgets = GtkWidgets::panelParts();
    ASSERT_TRUE(widgets) << "not one panel of two pictures, a bar and a status line";
    GtkWidget* panel = gtk_widget_get_parent(widgets->preview);
    const struct {
      const char* name;
      GtkWidget* widget;
      const UIView& view;
    } parts[] = {
        {"preview", widgets->preview, *controller->imageView()},
        {"bar", widgets->bar, *controller->progressView()},
        {"status", widgets->status, *controller->fileStatusLabel()},
        {"mark", widgets->mark, *controller->doneImageView()},
    };
    for (const auto& part : parts) {
      SCOPED_TRACE(part.name);
      // A common parent puts the four widgets in one coordinate space, which is what makes their
      // bounds comparable with the view frames and with each other.
      EXPECT_EQ(gtk_widget_get_parent(part.widget), panel);
      EXPECT_EQ(GtkWidgets::bounds(part.widget, panel), part.view.frame());
    }
    EXPECT_EQ(GtkWidgets::bounds(panel, panel), CGRectMake(0, 0, 600, 600));
    const CGRect preview = GtkWidgets::bounds(widgets->preview, panel);
    const CGRect bar = GtkWidgets::bounds(widgets->bar, panel);
    const CGRect status = GtkWidgets::bounds(widgets->status, panel);
    // Less-or-equal lets neighbours touch: a preview ending at y = 526 may have a bar starting at
    // 526.
    EXPECT_LE(preview.origin.y + preview.size.height, bar.origin.y);
    EXPECT_LE(bar.origin.y + bar.size.height, status.origin.y);
    EXPECT_EQ(bar.size.width, 580);
    EXPECT_EQ(status.size.width, 550);

    // On screen: the picture's colour fills the fitted picture's area inside the preview, and
    // appears nowhere else in the window.
    const graphene_point_t corner = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t panelOrigin;
    ASSERT_TRUE(gtk_widget_compute_point(panel, GTK_WIDGET(gtk_widget_get_root(panel)), &corner,
                                         &panelOrigin));
    // The capture is indexed in screen coordinates, so the window's position, the panel's offset
    // in its window and the preview's offset in the panel are added up. With a window at x = 100,
    // a panel at 0 and a preview at 10, left is 110.
    const int left = window600.x + static_cast<int>(panelOrigin.x + preview.origin.x);
    const int top = window600.y + static_cast<int>(panelOrigin.y + preview.origin.y);
    int inside = 0, outside = 0;
    for (int y = window600.y; y < window600.y + window600.height; ++y) {
      for (int x = window600.x; x < window600.x + window600.width; ++x) {
        if (!near(shot->at(x, y), kPictureColour))
          continue;
        const bool inPreview =
            x >= left && x < left + preview.size.width && y >= top && y < top + preview.size.height;
        // The conditional yields the counter itself, so the increment raises one of the two.
        ++(inPreview ? inside : outside);
      }
    }
    const double fitted = c.fittedWidth * c.fittedHeight;
    // Two percent leaves room for edge pixels that scaling blends out of the colour's range. For
    // the portrait that is 1775 of 88,752 pixels.
    EXPECT_NEAR(inside, fitted, fitted / 50);
    EXPECT_EQ(outside, 0);

    // Ends this shape's renderer and detaches the controller before the next pass opens its own
    // window under the same title.
    renderer->finish();
    window->setRootViewController(nullptr);
  }
}

}  // namespace
