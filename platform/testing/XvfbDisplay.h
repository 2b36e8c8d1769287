#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace platform::testing {

// A virtual X display for tests that open windows, with the few things a window manager and a
// user do to windows: find them by title, give them the keyboard, type, ask them to close.
//
// A process connects to one display for its life (GTK keeps its default display open), so the
// server is one per test process: started by the first `shared()`, stopped when the process ends.
// From then on DISPLAY names it, WAYLAND_DISPLAY is unset, windows draw with the software
// renderer, settings stay in memory and the desktop's accessibility bus is not looked for: what
// assistive technologies would read stays in GTK's test record (gtk_test_accessible_*).
class XvfbDisplay {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;

  struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };

  // The process's display; nullptr (with the reason on standard error) when no server could be
  // started: Xvfb missing, or not answering within a few seconds.
  static XvfbDisplay* shared();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return m_name; }

  // The on-screen frames of the shown top-level windows titled `title`, bottom to top.
  std::vector<Frame> windowFrames(const std::string& title) const;
  // Gives the keyboard to the topmost shown window titled `title`, as a window manager would;
  // false when there is none.
  bool focusWindow(const std::string& title) const;
  // Presses and releases the key named `keysym` ("Return", "Escape", "Tab"), as the keyboard
  // would; false when the display has no such key.
  bool pressKey(const std::string& keysym) const;
  // Which of several windows of one title: a dialog stands above the window it belongs to.
  enum class Stacking { Topmost, Bottommost };
  // Asks the topmost (or bottommost) shown window titled `title` to close, as a window manager's
  // close button does; false when there is none.
  bool askToClose(const std::string& title, Stacking which = Stacking::Topmost) const;
  // Ends the server, as a display does that goes away under its windows: every program shown on it
  // loses its connection. Nothing can be shown or asked on this display afterwards (the calls
  // above find no window), so only a test that runs in a process of its own may use it.
  void stopServer();

 private:
  struct Connection;
  XvfbDisplay(ChildProcess server, std::string name, std::unique_ptr<Connection> connection);

  ChildProcess m_server;
  std::string m_name;
  std::unique_ptr<Connection> m_connection;  // the test's own, apart from the windows'
};

}  // namespace platform::testing
