#pragma once

#include <memory>
#include <vector>

#include "platform/base/OnceCompletion.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIResponder.h"

namespace platform {

class UIAlertController;
class UIPresentationHost;
class UIWindow;

// The application object at the end of every responder chain. Main queue only.
class UIApplication : public UIResponder {
 public:
  static std::shared_ptr<UIApplication> sharedApplication();

  // Asks the desktop to open `url` through the first `xdg-open` on PATH, run without a shell with
  // the URL as its one argument. Returns at once; `completion` (may be empty) runs once on the main
  // queue: true when the opener exited with status 0, or was still running after a few seconds
  // (openers that run the handler wait for it to exit); false when it failed or was not there.
  void openURL(const NSURL& url, const Value& options, OnceCompletion<void(bool)> completion);

  const std::shared_ptr<UIWindow>& keyWindow() const { return m_keyWindow; }
  void setKeyWindow(std::shared_ptr<UIWindow> window) { m_keyWindow = std::move(window); }
  const std::shared_ptr<UIPresentationHost>& presentationHost() const { return m_host; }
  void setPresentationHost(std::shared_ptr<UIPresentationHost> host) { m_host = std::move(host); }

  // Something on screen changed; the host draws the key window once, later on the main queue.
  void setNeedsDisplay();
  void presentAlert(const std::shared_ptr<UIAlertController>& alert);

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
  int m_pendingOpenings = 0;
  std::vector<MoveOnlyFunction<void()>> m_willTerminateHandlers;
  std::vector<MoveOnlyFunction<void()>> m_interruptHandlers;
};

}  // namespace platform
