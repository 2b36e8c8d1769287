#include "platform/testing/XvfbDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace platform::testing {

namespace {
// The limit for each wait in poll, not for the whole number: it starts again with every byte
// received.
constexpr int kStartTimeoutMs = 10000;

// What the server writes on -displayfd: its display number and a newline; nothing when it does
// not within the timeout.
std::optional<std::string> readDisplayNumber(int fd) {
  // Gathered a byte at a time up to the newline, so "99" and a newline give "99", and nothing
  // after the newline is consumed.
  std::string number;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kStartTimeoutMs) <= 0)
      return std::nullopt;
    char c = 0;
    if (::read(fd, &c, 1) != 1)
      return std::nullopt;
    if (c == '\n')
      return number.empty() ? std::nullopt : std::optional<std::string>(number);
    number += c;
  }
}

// Windows come and go between asking for the list and asking about one of them; Xlib's default
// handler would end the test for a window that has just gone. Errors of the calls made in this
// scope are dropped, and the calls' own answers say what failed.
class IgnoredErrors {
 public:
  explicit IgnoredErrors(Display* display) : m_display(display) {
    XSync(m_display, False);
    m_previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~IgnoredErrors() {
    XSync(m_display, False);
    XSetErrorHandler(m_previous);
  }
  IgnoredErrors(const IgnoredErrors&) = delete;
  IgnoredErrors& operator=(const IgnoredErrors&) = delete;

 private:
  Display* m_display;
  XErrorHandler m_previous = nullptr;
};

std::string windowTitle(Display* display, Window window) {
  const Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length of 1024 counts 32-bit units, so at most 4096 bytes of the title are fetched. A
  // window without the property leaves `data` null and gets an empty title.
  if (XGetWindowProperty(display, window, utf8Name, 0, 1024, False, utf8String, &type, &format,
                         &count, &remaining, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return title;
}
}  // namespace

struct XvfbDisplay::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display)
      XCloseDisplay(display);
  }

  // The shown top-level windows titled `title`, bottom to top.
  std::vector<Window> windows(const std::string& title) const {
    const IgnoredErrors ignored(display);
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
      return found;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable && windowTitle(display, children[i]) == title)
        found.push_back(children[i]);
    }
    if (children)
      XFree(children);
    return found;
  }
};

XvfbDisplay* XvfbDisplay::shared() {
  static std::unique_ptr<XvfbDisplay> display = []() -> std::unique_ptr<XvfbDisplay> {
    const auto program = ChildProcess::findProgram("Xvfb");
    if (!program) {
      std::fprintf(stderr, "XvfbDisplay: no Xvfb on PATH\n");
      return nullptr;
    }
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
      return nullptr;
    const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    auto server = ChildProcess::spawn(
        *program, {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        {-1, pipe[1], -1});
    ::close(pipe[1]);
    std::optional<std::string> number = server ? readDisplayNumber(pipe[0]) : std::nullopt;
    ::close(pipe[0]);
    if (!number) {
      std::fprintf(stderr, "XvfbDisplay: Xvfb did not start\n");
      return nullptr;
    }
    const std::string name = ":" + *number;
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(name.c_str());
    if (!connection->display) {
      std::fprintf(stderr, "XvfbDisplay: cannot connect to %s\n", name.c_str());
      return nullptr;
    }
    ::setenv("DISPLAY", name.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    // GTK's own software drawing unless the run asks for another renderer: GL under Xvfb is
    // Mesa's software rasterizer, slower and one more thing that can differ between machines.
    ::setenv("GSK_RENDERER", "cairo", 0);
    // Nor is GL set up at all when the display opens: the drawing does not use it, and Mesa's
    // driver keeps what it made at that start until the process ends (leak checks see it, without
    // a name, once the driver is unloaded).
    ::setenv("GDK_DEBUG", "gl-disable", 0);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // GTK's own record of what assistive technologies would read, which tests check, and no
    // desktop accessibility bus to look for.
    ::setenv("GTK_A11Y", "test", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    return std::unique_ptr<XvfbDisplay>(
        new XvfbDisplay(std::move(*server), name, std::move(connection)));
  }();
  return display.get();
}

XvfbDisplay::XvfbDisplay(ChildProcess server,
                         std::string name,
                         std::unique_ptr<Connection> connection)
    : m_server(std::move(server)), m_name(std::move(name)), m_connection(std::move(connection)) {}

XvfbDisplay::~XvfbDisplay() {
  // The connection closes while the server still runs; Xlib's default handler for a lost
  // connection would end the process. Only then is the server asked to stop, with five seconds
  // given to the wait.
  m_connection.reset();
  m_server.kill(SIGTERM);
  m_server.wait(std::chrono::seconds(5));
}

void XvfbDisplay::stopServer() {
  m_connection.reset();
  // Reaped by the destructor, which ends it as it ends a server still running.
  m_server.kill(SIGKILL);
}

std::vector<XvfbDisplay::Frame> XvfbDisplay::windowFrames(const std::string& title) const {
  std::vector<Frame> frames;
  if (!m_connection)
    return frames;
  Display* display = m_connection->display;
  const std::vector<Window> windows = m_connection->windows(title);
  const IgnoredErrors ignored(display);
  for (Window window : windows) {
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes(display, window, &attributes) &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
      frames.push_back({x, y, attributes.width, attributes.height});
  }
  return frames;
}

bool XvfbDisplay::focusWindow(const std::string& title) const {
  if (!m_connection)
    return false;
  const auto windows = m_connection->windows(title);
  if (windows.empty())
    return false;
  XRaiseWindow(m_connection->display, windows.back());
  XSetInputFocus(m_connection->display, windows.back(), RevertToPointerRoot, CurrentTime);
  XSync(m_connection->display, False);
  return true;
}

bool XvfbDisplay::pressKey(const std::string& keysym) const {
  if (!m_connection)
    return false;
  Display* display = m_connection->display;
  const KeySym symbol = XStringToKeysym(keysym.c_str());
  const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  if (code == 0)
    return false;
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  return true;
}

bool XvfbDisplay::askToClose(const std::string& title, Stacking which) const {
  if (!m_connection)
    return false;
  const auto windows = m_connection->windows(title);
  if (windows.empty())
    return false;
  const Window window = which == Stacking::Topmost ? windows.back() : windows.front();
  Display* display = m_connection->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return true;
}

}  // namespace platform::testing
