#pragma once

#include <memory>
#include <vector>

#include "platform/base/OnceCompletion.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIResponder.h"

namespace platform {

class UIAlertController;
class UIPresentationHost;
class URLOpener;
class UIWindow;

// The application object at the end of every responder chain. Main queue only.
class UIApplication : public UIResponder {
 public:
  static std::shared_ptr<UIApplication> sharedApplication();
  UIApplication();

  // Asks the desktop to open `url` through the URL opener (by default the first `xdg-open` on
  // PATH, see DesktopURLOpener). Returns at once; `completion` (may be empty) runs once on the main
  // queue: true when the opener took the URL, or was still running after kOpenerPatience on the
  // dispatcher's clock (openers that run the handler wait for it to exit); false when it failed or
  // was not there.
  void openURL(const NSURL& url, const Value& options, OnceCompletion<void(bool)> completion);
  static constexpr Duration kOpenerPatience = std::chrono::seconds(5);
  // Makes `opener` the one URLs go to and answers the one it replaces, so tests can put it back.
  std::shared_ptr<URLOpener> setURLOpener(std::shared_ptr<URLOpener> opener);

  const std::shared_ptr<UIWindow>& keyWindow() const { return m_keyWindow; }
  void setKeyWindow(std::shared_ptr<UIWindow> window) { m_keyWindow = std::move(window); }
  const std::shared_ptr<UIPresentationHost>& presentationHost() const { return m_host; }
  void setPresentationHost(std::shared_ptr<UIPresentationHost> host) { m_host = std::move(host); }

  // Something on screen changed; the host draws the key window once, later on the main queue.
  void setNeedsDisplay();
  void presentAlert(const std::shared_ptr<UIAlertController>& alert);

  // Whether the program has done what it was started for: what remains (opening what it made, the
  // last alerts) goes on by itself, so closing its window no longer stops it but only puts the
  // window away. A run sets it false when it starts and true when its last item is done.
  void setWorkFinished(bool finished) { m_workFinished = finished; }
  bool isWorkFinished() const { return m_workFinished; }

  // URL openings started and not yet answered.
  int pendingURLOpenings() const { return m_pendingOpenings; }

  // Work to do when the program ends (writing caches that changed), run by `willTerminate` in
  // the order added.
  void addWillTerminateHandler(MoveOnlyFunction<void()> handler);
  void willTerminate();
  // Work to do when the user interrupts the program (removing what it staged), run by
  // `interrupt` in the order added, before the program ends.
  void addInterruptHandler(MoveOnlyFunction<void()> handler);
  void interrupt();

 private:
  std::shared_ptr<UIWindow> m_keyWindow;
  std::shared_ptr<UIPresentationHost> m_host;
  bool m_renderScheduled = false;
  bool m_workFinished = false;
  int m_pendingOpenings = 0;
  std::shared_ptr<URLOpener> m_opener;
  std::vector<MoveOnlyFunction<void()>> m_willTerminateHandlers;
  std::vector<MoveOnlyFunction<void()>> m_interruptHandlers;
};

}  // namespace platform
