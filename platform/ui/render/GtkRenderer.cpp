#include "platform/ui/render/GtkRenderer.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Dispatcher.h"
#include "platform/dispatch/MainThread.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/GLibDeadline.h"
#include "platform/ui/render/GLibMainLoopDriver.h"
#include "platform/ui/render/GtkViewMirror.h"

namespace platform {

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kPreferDarkSetting = "gtk-application-prefer-dark-theme";

// The texts the window itself shows, beside the program's: the desktop entries' table.
std::string windowText(const char* key) {
  return NSBundle::mainBundle()->localizedStringForKey(key, "", "Desktop");
}

// Pango's tag for the language our texts are shown in: it decides which glyphs a Han character
// takes, which differ between Japanese and the Chinese scripts.
std::string textLanguage() {
  const std::vector<std::string> localizations = NSBundle::mainBundle()->preferredLocalizations();
  if (localizations.empty())
    return "";
  const std::string& localization = localizations.front();
  if (localization == "zh-Hans")
    return "zh-cn";
  if (localization == "zh-Hant")
    return "zh-tw";
  return localization;
}

// The view the window shows: below the window, the first view that holds more than one thing
// (the panel the interface lays out in the middle of its root view).
const UIView& panelView(const UIView& window) {
  const UIView* view = &window;
  while (view->subviews().size() == 1)
    view = view->subviews().front().get();
  return *view;
}

// Enter takes the button the alert puts forward: the first plain one, else the one taken when
// nobody answers.
size_t preferredActionIndex(const UIAlertController& alert) {
  const auto& actions = alert.actions();
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i]->style() == UIAlertActionStyle::Default)
      return i;
  }
  const auto fallback = alert.defaultAction();
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i] == fallback)
      return i;
  }
  return 0;
}

// A message of more lines than this scrolls.
constexpr long kLinesShownWhole = 12;

// Answers `alert` as a person who leaves it without a button does, on the main queue.
void answerLeftUnanswered(const std::shared_ptr<UIAlertController>& alert) {
  DispatchQueue::main()->async([alert] {
    if (auto action = alert->actionWhenLeftUnanswered())
      alert->tapAction(action);
    else
      alert->dismissViewControllerAnimated(true, nullptr);
  });
}

}  // namespace

// Everything GTK: touched on the main thread only.
struct GtkRenderer::State {
  std::function<void()> closeRequested;
  GtkWindow* window = nullptr;     // GTK's, until destroyed by finish
  GtkWidget* frame = nullptr;      // the window's child, exactly the window's size
  GtkFixed* content = nullptr;     // inside the frame: the panel and its margin, drawn at `zoom`
  GtkWidget* buttonRow = nullptr;  // inside the frame, under the content
  GtkWidget* button = nullptr;     // Cancel while there is work to stop, then Close
  bool buttonCloses = false;
  std::unique_ptr<GtkViewMirror> mirror;
  std::string title;
  std::string language;
  CGSize workArea{1024, 768};  // of the monitor the window opens on, in points
  CGSize contentSize;          // the panel and its margin, unzoomed
  double zoom = 1;
  bool finished = false;
  bool windingUp = false;  // the run is over: closing the window no longer interrupts it
  bool putAway = false;    // closed by the person once there was nothing left to stop

  std::vector<std::pair<UserReport::Kind, std::string>> told;
  bool reportPresented = false;
  bool putAwayWhenAnswered = false;  // closed after the work was done, while the report was due

  // The desktop's light or dark preference, when GNOME's settings are installed.
  GSettings* interfaceSettings = nullptr;    // owned
  std::optional<gboolean> preferDarkBefore;  // GTK's own setting, put back by finish

  std::deque<std::shared_ptr<UIAlertController>> alerts;
  GtkWidget* dialog = nullptr;  // the alert shown, destroyed when answered
  std::shared_ptr<UIAlertController> shownAlert;

  // What waitUntilPainted waits for: each window's changes and the paints that followed them.
  uint64_t windowChanges = 0;
  uint64_t windowPainted = 0;
  uint64_t dialogChanges = 0;
  uint64_t dialogPainted = 0;

  // What the button row under the panel takes of the window's height, in points.
  int buttonRowHeight() const {
    int height = 0;
    gtk_widget_measure(buttonRow, GTK_ORIENTATION_VERTICAL, -1, nullptr, &height, nullptr, nullptr);
    return height;
  }

  // The shown dialog goes, answered or not: the run no longer waits for it.
  void destroyDialog() {
    gtk_window_destroy(GTK_WINDOW(std::exchange(dialog, nullptr)));
    Dispatcher::shared().endOutsideWork();
  }

  // Nothing left to stop: the button puts the window away, and the run ends as it would.
  void showCloseButton() {
    if (std::exchange(buttonCloses, true))
      return;
    gtk_button_set_label(GTK_BUTTON(button), windowText("Close").c_str());
  }

  void applyColorScheme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings || !interfaceSettings)
      return;
    gchar* scheme = g_settings_get_string(interfaceSettings, kColorSchemeKey);
    const bool dark = g_strcmp0(scheme, "prefer-dark") == 0;
    g_free(scheme);
    if (!preferDarkBefore) {
      gboolean before = FALSE;
      g_object_get(settings, kPreferDarkSetting, &before, nullptr);
      preferDarkBefore = before;
    }
    // Without a dark preference the user's own GTK setting stands.
    g_object_set(settings, kPreferDarkSetting, dark ? TRUE : *preferDarkBefore, nullptr);
  }
};

namespace {

void trackPaints(GtkWidget* toplevel, uint64_t* painted, const uint64_t* changes) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(toplevel);
  if (!clock)
    return;
  // A frame paints everything changed before its cycle started: a cycle runs as one GLib
  // dispatch, never between a change and the frame that shows it. The counters are the
  // renderer's, whose windows go before it does (finish).
  struct Counters {
    uint64_t* painted;
    const uint64_t* changes;
  };
  g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
        const auto* counters = static_cast<Counters*>(data);
        *counters->painted = *counters->changes;
      }),
      new Counters{painted, changes},
      [](gpointer data, GClosure*) { delete static_cast<Counters*>(data); }, GConnectFlags{});
}

// The frame's layout: its size is its size request alone, all of it its child's.
void measureNothing(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int*, int*) {
  *minimum = 0;
  *natural = 0;
}

constexpr const char* kStateKey = "lumetra-renderer-state";

// The content at the panel's own size, scaled to fit; the button row across the bottom.
void allocateFrame(GtkWidget* widget, int width, int height, int) {
  const auto* state =
      static_cast<const GtkRenderer::State*>(g_object_get_data(G_OBJECT(widget), kStateKey));
  int rowHeight = 0;
  gtk_widget_measure(state->buttonRow, GTK_ORIENTATION_VERTICAL, width, nullptr, &rowHeight,
                     nullptr, nullptr);
  rowHeight = std::min(rowHeight, height);
  const auto zoom = static_cast<float>(state->zoom);
  gtk_widget_allocate(GTK_WIDGET(state->content),
                      static_cast<int>(std::lround(state->contentSize.width)),
                      static_cast<int>(std::lround(state->contentSize.height)), -1,
                      zoom == 1.0f ? nullptr : gsk_transform_scale(nullptr, zoom, zoom));
  graphene_point_t below = GRAPHENE_POINT_INIT(0, static_cast<float>(height - rowHeight));
  gtk_widget_allocate(state->buttonRow, width, rowHeight, -1,
                      gsk_transform_translate(nullptr, &below));
}

// Where the window opens: the primary monitor where the display names one, else the first.
GdkMonitor* primaryMonitor(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    if (GdkMonitor* monitor = gdk_x11_display_get_primary_monitor(display))
      return GDK_MONITOR(g_object_ref(monitor));
  }
#endif
  GListModel* monitors = gdk_display_get_monitors(display);
  return g_list_model_get_n_items(monitors) > 0 ? GDK_MONITOR(g_list_model_get_item(monitors, 0))
                                                : nullptr;
}

// The part of the monitor windows may take (without the desktop's panels and docks), in points.
CGSize workAreaOf(GdkMonitor* monitor) {
  GdkRectangle area{0, 0, 0, 0};
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_MONITOR(monitor))
    gdk_x11_monitor_get_workarea(monitor, &area);
#endif
  if (area.width <= 0 || area.height <= 0)
    gdk_monitor_get_geometry(monitor, &area);
  return {static_cast<double>(area.width), static_cast<double>(area.height)};
}

// The program's way out when the display goes: set once, by the renderer that opened it.
NoDestructor<std::function<void()>> gDisplayLost;

#ifdef GDK_WINDOWING_X11
// Xlib calls this when the connection breaks and ends the process if it returns; GTK's own
// would end it with no word and nothing tidied.
int onXConnectionLost(Display*) {
  if (*gDisplayLost)
    (*gDisplayLost)();
  std::_Exit(1);
}
#endif

void onDisplayClosed(GdkDisplay*, gboolean isError, gpointer) {
  if (isError && *gDisplayLost)
    (*gDisplayLost)();
}

void onColorSchemeChanged(GSettings*, gchar*, gpointer data) {
  static_cast<GtkRenderer::State*>(data)->applyColorScheme();
}

gboolean onStopShortcut(GtkWidget* widget, GVariant*, gpointer) {
  gtk_window_close(GTK_WINDOW(widget));
  return TRUE;
}

}  // namespace

GtkRenderer::GtkRenderer(std::unique_ptr<State> state) : m_state(std::move(state)) {}

GtkRenderer::~GtkRenderer() {
  finish();
}

std::shared_ptr<GtkRenderer> GtkRenderer::open(std::function<void()> closeRequested,
                                               std::function<void()> displayLost) {
  LX_CHECK_MAIN_THREAD();
  // The desktop matches a window to its entry (name, icon, grouping) by this name, which the
  // entries carry as their file name: com.lumetra.LumetraAction.desktop. Set once per process, as
  // GLib asks, before GTK picks one of its own.
  const std::string identifier = NSBundle::mainBundle()->bundleIdentifier();
  if (!g_get_prgname() && !identifier.empty())
    g_set_prgname(identifier.c_str());
  if (!gtk_init_check()) {
    NSLog("%@", std::string("No display to open a window on: DISPLAY and WAYLAND_DISPLAY name none "
                            "that answers."));
    return nullptr;
  }
  GdkDisplay* display = gdk_display_get_default();
  *gDisplayLost = std::move(displayLost);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display))
    XSetIOErrorHandler(&onXConnectionLost);
#endif
  g_signal_connect(display, "closed", G_CALLBACK(&onDisplayClosed), nullptr);

  auto state = std::make_unique<State>();
  state->closeRequested = std::move(closeRequested);
  state->title = NSBundle::mainBundle()->localizedDisplayName();
  state->language = textLanguage();
  if (GdkMonitor* monitor = primaryMonitor(display)) {
    state->workArea = workAreaOf(monitor);
    g_object_unref(monitor);
  }
  const std::string icon = NSBundle::mainBundle()->iconName();
  if (!icon.empty())
    gtk_window_set_default_icon_name(icon.c_str());

  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE)) {
      if (g_settings_schema_has_key(schema, kColorSchemeKey))
        state->interfaceSettings = g_settings_new_full(schema, nullptr, nullptr);
      g_settings_schema_unref(schema);
    }
  }

  auto renderer = std::make_shared<GtkRenderer>(std::move(state));
  State* s = renderer->m_state.get();
  if (s->interfaceSettings) {
    s->applyColorScheme();
    g_signal_connect(s->interfaceSettings, "changed::color-scheme",
                     G_CALLBACK(&onColorSchemeChanged), s);
  }

  s->window = GTK_WINDOW(gtk_window_new());
  g_object_ref_sink(s->window);
  gtk_window_set_title(s->window, s->title.c_str());
  // The window fits the panel; the panel's size is the interface's, not the user's.
  gtk_window_set_resizable(s->window, FALSE);
  // A picture or a long status line would have the window grow to show it whole; the frame
  // asks for the size it is given and no more, and lends it to the content and the buttons.
  s->frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data(G_OBJECT(s->frame), kStateKey, s);
  gtk_widget_set_layout_manager(s->frame,
                                gtk_custom_layout_new(nullptr, &measureNothing, &allocateFrame));
  // Only a frame for the panel: nothing a screen reader should name.
  s->content = GTK_FIXED(
      g_object_new(GTK_TYPE_FIXED, "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr));
  gtk_box_append(GTK_BOX(s->frame), GTK_WIDGET(s->content));
  s->buttonRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_margin_start(s->buttonRow, static_cast<int>(kPanelMargin));
  gtk_widget_set_margin_end(s->buttonRow, static_cast<int>(kPanelMargin));
  gtk_widget_set_margin_bottom(s->buttonRow, static_cast<int>(kPanelMargin));
  s->button = gtk_button_new_with_label(windowText("Cancel").c_str());
  gtk_widget_set_halign(s->button, GTK_ALIGN_END);
  gtk_widget_set_hexpand(s->button, TRUE);
  gtk_box_append(GTK_BOX(s->buttonRow), s->button);
  gtk_box_append(GTK_BOX(s->frame), s->buttonRow);
  g_signal_connect_swapped(s->button, "clicked", G_CALLBACK(&gtk_window_close), s->window);
  gtk_window_set_child(s->window, s->frame);
  g_signal_connect(s->window, "close-request", G_CALLBACK(&GtkRenderer::onCloseRequest),
                   renderer.get());
  // Escape and Ctrl+W stop the run as closing the window does.
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape|<Control>w"),
                       gtk_callback_action_new(&onStopShortcut, nullptr, nullptr)));
  gtk_widget_add_controller(GTK_WIDGET(s->window), shortcuts);
  s->mirror =
      std::make_unique<GtkViewMirror>(s->content, CGPoint{kPanelMargin, kPanelMargin}, s->language);

  Dispatcher::shared().setMainLoopDriver(std::make_shared<GLibMainLoopDriver>());
  return renderer;
}

void GtkRenderer::render(const UIWindow& window) {
  State& s = *m_state;
  if (s.finished || s.putAway)
    return;
  if (UIApplication::sharedApplication()->isWorkFinished())
    s.showCloseButton();
  s.mirror->update(panelView(window));
  const CGSize panel = s.mirror->panelSize();
  s.contentSize = {panel.width + 2 * kPanelMargin, panel.height + 2 * kPanelMargin};
  const int rowHeight = s.buttonRowHeight();
  // A panel taller or wider than the monitor leaves room for is drawn smaller, whole.
  const double roomHeight = s.workArea.height - kTitleBarAllowance - rowHeight;
  s.zoom = std::min({1.0, s.workArea.width / std::max(1.0, s.contentSize.width),
                     std::max(1.0, roomHeight) / std::max(1.0, s.contentSize.height)});
  gtk_widget_set_size_request(
      s.frame, static_cast<int>(std::floor(s.contentSize.width * s.zoom)),
      static_cast<int>(std::floor(s.contentSize.height * s.zoom)) + rowHeight);
  gtk_widget_queue_allocate(s.frame);
  ++s.windowChanges;
  if (!gtk_widget_get_visible(GTK_WIDGET(s.window))) {
    // Shown once it has something to show, at the panel's size.
    gtk_window_present(s.window);
    trackPaints(GTK_WIDGET(s.window), &s.windowPainted, &s.windowChanges);
  }
  gtk_widget_queue_draw(GTK_WIDGET(s.window));
}

std::optional<CGSize> GtkRenderer::screenSize() const {
  const State& s = *m_state;
  const int rowHeight = s.buttonRowHeight();
  return CGSize{
      std::max(0.0, s.workArea.width - 2 * kPanelMargin),
      std::max(0.0, s.workArea.height - kTitleBarAllowance - rowHeight - 2 * kPanelMargin)};
}

void GtkRenderer::tellUser(const std::string& line, UserReport::Kind kind) {
  State& s = *m_state;
  if (!s.finished && !s.putAway)
    s.told.emplace_back(kind, line);
}

int GtkRenderer::onCloseRequest(void*, void* self) {
  static_cast<GtkRenderer*>(self)->handleCloseRequest();
  return TRUE;  // the window is ours to close, in finish
}

void GtkRenderer::handleCloseRequest() {
  State& s = *m_state;
  if (s.finished || s.putAway)
    return;
  if (!s.windingUp && !UIApplication::sharedApplication()->isWorkFinished()) {
    if (s.closeRequested)
      s.closeRequested();
    return;
  }
  // What the run told the person is read before the window goes, whenever it goes.
  if (!s.reportPresented && !s.told.empty()) {
    s.putAwayWhenAnswered = true;
    presentReport();
    return;
  }
  putAway();
}

void GtkRenderer::putAway() {
  State& s = *m_state;
  s.putAway = true;
  std::deque<std::shared_ptr<UIAlertController>> unanswered = std::move(s.alerts);
  s.alerts.clear();
  if (s.dialog) {
    s.destroyDialog();
    unanswered.push_front(std::move(s.shownAlert));
  }
  gtk_widget_set_visible(GTK_WIDGET(s.window), FALSE);
  for (auto& alert : unanswered)
    answerLeftUnanswered(alert);
}

double GtkRenderer::screenScale() const {
  int densest = 1;
  GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(m_state->window)));
  for (guint i = 0, count = g_list_model_get_n_items(monitors); i < count; ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    densest = std::max(densest, gdk_monitor_get_scale_factor(monitor));
    g_object_unref(monitor);
  }
  return densest;
}

void GtkRenderer::presentAlert(const std::shared_ptr<UIAlertController>& alert) {
  State& s = *m_state;
  if (s.finished)
    return;
  if (s.putAway) {
    answerLeftUnanswered(alert);
    return;
  }
  s.alerts.push_back(alert);
  if (!s.dialog)
    showNextAlert();
}

void GtkRenderer::showNextAlert() {
  State& s = *m_state;
  if (s.alerts.empty() || s.finished)
    return;
  s.shownAlert = s.alerts.front();
  s.alerts.pop_front();
  const UIAlertController& alert = *s.shownAlert;

  GtkWidget* dialog = gtk_message_dialog_new(
      s.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", alert.title().c_str());
  const std::string& message = alert.message();
  if (std::count(message.begin(), message.end(), '\n') >= kLinesShownWhole) {
    // A long list (every item of a large share that failed) scrolls inside a dialog that fits
    // the screen, and can be selected and copied.
    GtkWidget* label = gtk_label_new(message.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_max_content_height(
        GTK_SCROLLED_WINDOW(scrolled), static_cast<int>(std::max(120.0, s.workArea.height / 2)));
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), label);
    gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                   scrolled);
  } else if (!message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), s.title.c_str());
  if (!s.language.empty()) {
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    for (GtkWidget* child = gtk_widget_get_first_child(area); child;
         child = gtk_widget_get_next_sibling(child)) {
      if (GTK_IS_SCROLLED_WINDOW(child))
        child =
            gtk_widget_get_first_child(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(child)));
      if (!GTK_IS_LABEL(child))
        continue;
      PangoAttrList* attributes = pango_attr_list_copy(gtk_label_get_attributes(GTK_LABEL(child)));
      if (!attributes)
        attributes = pango_attr_list_new();
      pango_attr_list_insert(
          attributes, pango_attr_language_new(pango_language_from_string(s.language.c_str())));
      gtk_label_set_attributes(GTK_LABEL(child), attributes);
      pango_attr_list_unref(attributes);
    }
  }
  // One button per action, in order, each answering with its place; titles are shown as they
  // are (no mnemonics).
  const auto& actions = alert.actions();
  for (size_t i = 0; i < actions.size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(actions[i]->title().c_str());
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<int>(i));
  }
  const int preferred = static_cast<int>(preferredActionIndex(alert));
  if (!actions.empty())
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), preferred);

  g_signal_connect(dialog, "response", G_CALLBACK(&GtkRenderer::onDialogResponse), this);
  s.dialog = dialog;
  // The answer will come, from the person, through the window's events: until then the run is
  // not stuck but waiting.
  Dispatcher::shared().beginOutsideWork();
  ++s.dialogChanges;
  gtk_window_present(GTK_WINDOW(dialog));
  if (!actions.empty()) {
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), preferred))
      gtk_widget_grab_focus(button);
  }
  trackPaints(dialog, &s.dialogPainted, &s.dialogChanges);
}

void GtkRenderer::onDialogResponse(void* dialog, int response, void* self) {
  auto* renderer = static_cast<GtkRenderer*>(self);
  if (dialog == renderer->m_state->dialog)
    renderer->answerShownAlert(response);
}

void GtkRenderer::answerShownAlert(int response) {
  State& s = *m_state;
  std::shared_ptr<UIAlertController> alert = std::move(s.shownAlert);
  const auto& actions = alert->actions();
  // Escape and closing the dialog leave it as the end of input leaves a terminal's question.
  std::shared_ptr<UIAlertAction> action =
      response >= 0 && static_cast<size_t>(response) < actions.size()
          ? actions[static_cast<size_t>(response)]
          : alert->actionWhenLeftUnanswered();
  s.destroyDialog();
  // The panel shows again where the dialog was.
  ++s.windowChanges;
  gtk_widget_queue_draw(GTK_WIDGET(s.window));
  DispatchQueue::main()->async([weak = weak_from_this(), alert, action] {
    if (action)
      alert->tapAction(action);
    else
      alert->dismissViewControllerAnimated(true, nullptr);
    auto renderer = weak.lock();
    if (!renderer)
      return;
    State& state = *renderer->m_state;
    if (state.putAwayWhenAnswered && state.alerts.empty() && !state.finished && !state.putAway)
      renderer->putAway();
    else
      renderer->showNextAlert();
  });
}

bool GtkRenderer::waitUntilPainted(std::chrono::milliseconds timeout) {
  LX_CHECK_MAIN_THREAD();
  State& s = *m_state;
  auto painted = [&s] {
    const bool windowDone = !s.window || !gtk_widget_get_visible(GTK_WIDGET(s.window)) ||
                            s.windowPainted >= s.windowChanges;
    const bool dialogDone = !s.dialog || s.dialogPainted >= s.dialogChanges;
    return windowDone && dialogDone;
  };
  {
    const GLibDeadline deadline(timeout);
    while (!painted() && !deadline.passed())
      g_main_context_iteration(nullptr, TRUE);
  }
  if (!painted())
    return false;
  // The frames are sent; the display server has drawn them once it has answered.
  gdk_display_sync(gdk_display_get_default());
  return true;
}

void GtkRenderer::presentReport() {
  State& s = *m_state;
  if (s.reportPresented || s.told.empty() || s.finished || s.putAway)
    return;
  s.reportPresented = true;
  bool stopped = false;
  bool itemsLeft = false;
  std::string lines;
  for (const auto& [kind, line] : s.told) {
    stopped = stopped || kind == UserReport::Kind::RunStopped;
    itemsLeft = itemsLeft || kind == UserReport::Kind::ItemNotShared;
    lines += (lines.empty() ? "" : "\n") + line;
  }
  const std::string title = stopped     ? windowText("Nothing was shared")
                            : itemsLeft ? windowText("Some items were not shared")
                                        : s.title;
  auto alert =
      UIAlertController::alertControllerWithTitle(title, lines, UIAlertControllerStyle::Alert);
  alert->addAction(
      UIAlertAction::actionWithTitle(windowText("OK"), UIAlertActionStyle::Default, nullptr));
  presentAlert(alert);
}

void GtkRenderer::waitForAnswers() {
  LX_CHECK_MAIN_THREAD();
  State& s = *m_state;
  s.windingUp = true;
  s.showCloseButton();
  presentReport();
  // An answer's action and the next alert come through the main queue.
  while (!s.finished && !s.putAway && (s.dialog || !s.alerts.empty())) {
    g_main_context_iteration(nullptr, TRUE);
    Dispatcher::shared().runMainUntilIdle();
  }
}

void GtkRenderer::finish() {
  State& s = *m_state;
  if (s.finished)
    return;
  s.finished = true;
  s.alerts.clear();
  if (s.dialog)
    s.destroyDialog();
  s.mirror.reset();
  if (s.window) {
    gtk_window_destroy(s.window);
    g_object_unref(std::exchange(s.window, nullptr));
  }
  if (s.interfaceSettings) {
    g_signal_handlers_disconnect_by_data(s.interfaceSettings, &s);
    g_clear_object(&s.interfaceSettings);
    if (GtkSettings* settings = gtk_settings_get_default(); settings && s.preferDarkBefore)
      g_object_set(settings, kPreferDarkSetting, *s.preferDarkBefore, nullptr);
  }
  Dispatcher::shared().setMainLoopDriver(nullptr);
  if (GdkDisplay* display = gdk_display_get_default())
    gdk_display_flush(display);
  *gDisplayLost = nullptr;
}

}  // namespace platform
