#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UIPresentationHost.h"

namespace platform {

// Shows the view model in a window of its own, drawn by GTK in the desktop's theme and the user's
// language: the panel as the interface lays it out (preview, progress bar, status line, finished
// mark), and alerts as dialogs answered with the mouse or the keyboard.
//
// GTK runs on the main thread, inside the main queue's run loop: `open` hands GLib's main context
// to the dispatcher, so window events and main-queue items take turns and the main queue keeps its
// order and its clock.
class GtkRenderer final : public UIPresentationHost,
                          public std::enable_shared_from_this<GtkRenderer> {
 public:
  // Main thread. Connects to the display named by the environment (WAYLAND_DISPLAY, DISPLAY) and
  // opens the window; nullptr when no display can be reached. `closeRequested` runs on the main
  // thread when the user closes the window: the program ends as on an interrupt.
  static std::shared_ptr<GtkRenderer> open(std::function<void()> closeRequested);

  void render(const UIWindow& window) override;
  void presentAlert(const std::shared_ptr<UIAlertController>& alert) override;
  // Closes the window and gives the main thread back to the main queue alone.
  void finish() override;
};

}  // namespace platform
