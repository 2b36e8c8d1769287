#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIPresentationHost.h"

namespace platform {

// Shows the view model in a window of its own, drawn by GTK in the desktop's theme and the user's
// language: the panel as the interface lays it out (preview, progress bar, status line, finished
// mark) with a Cancel button under it, and alerts as dialogs answered with the mouse or the
// keyboard. The window is titled and iconed as the program's desktop entry, and fits the work
// area of the monitor it opens on: a panel larger than that is drawn smaller.
//
// What the program tells the person about the run (UserReport) is gathered and shown in one
// dialog when the run is over, since nobody reads the standard error of a program a file manager
// started.
//
// GTK runs on the main thread, inside the main queue's run loop: `open` hands GLib's main context
// to the dispatcher, so window events and main-queue items take turns and the main queue keeps its
// order and its clock.
class GtkRenderer final : public UIPresentationHost,
                          public std::enable_shared_from_this<GtkRenderer> {
 public:
  // Room between the window's edge and the panel, in points on every side: the panel's rounded
  // corners stand on the window's background.
  static constexpr double kPanelMargin = 12;

  // Room the window keeps for the title bar the desktop adds, which it cannot measure before it
  // is shown.
  static constexpr double kTitleBarAllowance = 48;

  // Main thread. Connects to the display named by the environment (WAYLAND_DISPLAY, DISPLAY) and
  // opens the window; nullptr when no display can be reached. `closeRequested` runs on the main
  // thread, from the window's event handling, when the person stops the run (closes the window,
  // presses Cancel, Escape or Ctrl+W) while it still has work to do: the program ends as on an
  // interrupt. Once the application's work is finished, closing only puts the window away and
  // the run ends as it would have. `displayLost` runs when the connection to the display breaks
  // (the X server went away); it must end the process, since nothing can be shown any more. The
  // window stays open until `finish`.
  static std::shared_ptr<GtkRenderer> open(std::function<void()> closeRequested,
                                           std::function<void()> displayLost);

  void render(const UIWindow& window) override;
  // One dialog at a time, in the order presented: the next one opens once the shown one is
  // answered. Enter takes the focused button (the preferred one at first), Escape or closing the
  // dialog the cancel-style one.
  void presentAlert(const std::shared_ptr<UIAlertController>& alert) override;
  // Keeps the window and its dialogs up until every alert is answered; closing the window now
  // answers what is left, since the run is over.
  void waitForAnswers() override;
  // Closes the window and gives the main thread back to the main queue alone.
  void finish() override;
  bool answersWithoutTerminal() const override { return true; }
  // Gathered for the dialog that ends the run.
  void tellUser(const std::string& line, UserReport::Kind kind) override;
  // The monitor's work area less the window's own margins, button row and title bar.
  std::optional<CGSize> screenSize() const override;
  // The scale of the display's densest monitor: the window's own is known only once it is shown,
  // and a picture made for the densest one is never blurred on any.
  double screenScale() const override;

  // Main thread. Handles window events until everything rendered and presented so far is on the
  // screen (each window shown has painted a frame since, and the display server has drawn it);
  // false when `timeout` of real time passed first. The program never needs this; tests and
  // screenshots do.
  bool waitUntilPainted(std::chrono::milliseconds timeout);

  struct State;
  explicit GtkRenderer(std::unique_ptr<State> state);
  ~GtkRenderer() override;

 private:
  void showNextAlert();
  // The dialog that tells what the run told the person, queued behind the alerts shown; once.
  void presentReport();
  // The person closed the window once the work was done: nothing is shown any more, and what
  // was waiting for an answer is answered as left unanswered.
  void putAway();
  // Closing, Cancel, Escape, Ctrl+W.
  void handleCloseRequest();
  static int onCloseRequest(void* window, void* self);
  // The shown dialog's answer: the action at `response`, or none for Escape and closing.
  void answerShownAlert(int response);
  // GTK's "response" handler of the shown dialog; `self` is the renderer.
  static void onDialogResponse(void* dialog, int response, void* self);

  std::unique_ptr<State> m_state;  // main thread only
};

}  // namespace platform
