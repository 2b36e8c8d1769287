#include "platform/extension/NSExtensionMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/dispatch/DispatchSignalSource.h"
#include "platform/dispatch/Dispatcher.h"
#include "platform/dispatch/MainThread.h"
#include "platform/extension/CommandLineArguments.h"
#include "platform/extension/ExtensionExitStatus.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/ConsoleLog.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPresentationHost.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/GtkRenderer.h"
#include "platform/ui/render/TerminalRenderer.h"

namespace platform {

namespace {
// After the request ends, work already on its way still runs: timers due this soon (an alert
// scheduled just before the end), and whatever pending work brings.
constexpr Duration kWindDown = std::chrono::milliseconds(500);

constexpr int kUsageExitStatus = 2;

// A program started with a standard stream closed would otherwise write its output into
// whatever file it opens first.
void reopenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}
// Ends the run as the user asked, between two work items: what was staged is removed, no file is
// left half-written, and what the program keeps between runs is written as on a normal end. A
// host whose screen is gone has nothing left to tidy.
[[noreturn]] void endInterrupted(const char* reason, int exitStatus, bool hostCanFinish = true) {
  auto application = UIApplication::sharedApplication();
  application->interrupt();
  application->willTerminate();
  if (hostCanFinish && application->presentationHost())
    application->presentationHost()->finish();
  std::fprintf(stderr, "%s\n", reason);
  std::fflush(stderr);
  std::_Exit(exitStatus);
}

bool hasDisplay() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value)
      return true;
  }
  return false;
}

// A file manager starts the program with no terminal at all; a terminal on either stream means the
// user is there to read and answer.
bool wantsWindow(CommandLineArguments::Display display) {
  switch (display) {
    case CommandLineArguments::Display::Window:
      return true;
    case CommandLineArguments::Display::Terminal:
      return false;
    case CommandLineArguments::Display::Automatic:
      return hasDisplay() && !isatty(STDIN_FILENO) && !isatty(STDERR_FILENO);
  }
  return false;
}
}  // namespace

int NSExtensionMain(int argc, char** argv, const ExtensionDeclaration& declaration) {
  setMainThread();
  reopenClosedStandardStreams();
  DispatchSignalSource::handleSignals(
      {SIGINT, SIGTERM, SIGHUP}, [](int signal) { endInterrupted("Interrupted.", 128 + signal); });
  const CommandLineArguments arguments = CommandLineArguments::parse(argc, argv);
  if (!arguments.error().empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                 declaration.programName.c_str(), arguments.error().c_str(),
                 declaration.programName.c_str());
    return kUsageExitStatus;
  }
  if (arguments.wantsHelp()) {
    std::fputs(CommandLineArguments::usage(declaration.programName, declaration.summary,
                                             declaration.exitStatusHelp).c_str(),
               stdout);
    return 0;
  }
  if (arguments.wantsVersion()) {
    std::printf("%s %s\n", declaration.programName.c_str(), LUMETRA_VERSION);
    return 0;
  }
  if (arguments.items().empty()) {
    // Said before anything is asked or made: a run with nothing named has nothing to do.
    std::fprintf(stderr, "%s: nothing to share\n%s\nTry '%s --help' for more information.\n",
                 declaration.programName.c_str(),
                 CommandLineArguments::usageLine(declaration.programName).c_str(),
                 declaration.programName.c_str());
    return kUsageExitStatus;
  }

  auto bundle = std::make_shared<NSBundle>(declaration.bundleIdentifier);
  bundle->setApplicationGroupIdentifiers(declaration.applicationGroupIdentifiers);
  bundle->setDisplayName(declaration.displayName, declaration.iconName);
  NSBundle::setMainBundle(bundle);
  if (declaration.photoLibraryAddUsageDescription)
    bundle->setPhotoLibraryAddUsageDescription(declaration.photoLibraryAddUsageDescription());
  // Whatever a run that was killed left in the program's temporary folder is no longer locked by
  // anyone; what runs going on beside this one keep there stays.
  auto fileManager = NSFileManager::defaultManager();
  if (const auto temporary = fileManager->temporaryDirectory())
    fileManager->removeAbandonedItemsInDirectoryAtPath(temporary->path(), "");
  auto context = std::make_shared<NSExtensionContext>(arguments.inputItems());
  auto application = UIApplication::sharedApplication();
  std::shared_ptr<UIPresentationHost> host;
  if (wantsWindow(arguments.display())) {
    // Closing the window, or Cancel, Escape or Ctrl+W in it, is the user's Ctrl-C.
    host = GtkRenderer::open(
        [] { endInterrupted("Interrupted: stopped in its window.", 128 + SIGINT); },
        [] { endInterrupted("Interrupted: the connection to the display was lost.", 1, false); });
    if (!host && arguments.display() == CommandLineArguments::Display::Window)
      std::fprintf(stderr, "%s: cannot open a window; showing the run here instead\n",
                   declaration.programName.c_str());
  }
  std::optional<ConsoleLog::Sink> previousSink;
  if (!host) {
    auto terminal = std::make_shared<TerminalRenderer>(TerminalRenderer::detectStreams());
    // Log lines of every thread go through the display, so they never land on its status line.
    previousSink = ConsoleLog::setSink([terminal](std::string_view line) { terminal->writeLogLine(line); });
    host = std::move(terminal);
  }
  application->setPresentationHost(host);
  // Before the view loads: the preview's pixel size is read as soon as the controller has its
  // view, and the panel is sized to the screen when it appears.
  UIScreen::mainScreen()->setScale(host->screenScale());
  if (const std::optional<CGSize> size = host->screenSize())
    UIScreen::mainScreen()->setBounds(CGRect{{0, 0}, *size});
  auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  application->setKeyWindow(window);

  auto controller = declaration.makePrincipalController();
  controller->setExtensionContext(context);
  window->setRootViewController(controller);  // loads the view: viewDidLoad runs here
  controller->viewWillAppear(false);
  controller->viewDidAppear(false);
  application->setNeedsDisplay();

  Dispatcher& dispatcher = Dispatcher::shared();
  const bool completed =
      dispatcher.runMainUntil([&] { return context->isRequestCompleted(); }, std::nullopt);
  // Whatever is left runs by itself now: closing the window no longer stops it.
  application->setWorkFinished(true);
  dispatcher.runMainUntil(nullptr, dispatcher.now() + kWindDown);
  // What the run ends on (an error, a refusal) is read and answered before the window goes.
  host->waitForAnswers();
  application->willTerminate();
  host->finish();
  if (previousSink)
    ConsoleLog::setSink(std::move(*previousSink));
  const auto* status = dynamic_cast<const ExtensionExitStatus*>(controller.get());
  const int exitStatus = !completed ? 1 : status ? status->extensionExitStatus() : 0;
  if (!completed)
    std::fprintf(stderr, "%s: the request ended without completing\n", declaration.programName.c_str());

  // The view graph goes here, while everything its destructors use is still there: the
  // application object is never destroyed, so it must not keep the graph until the exit.
  application->setPresentationHost(nullptr);
  application->setKeyWindow(nullptr);
  window->setRootViewController(nullptr);
  return exitStatus;
}

}  // namespace platform
