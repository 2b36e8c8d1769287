/*
 * Runs the process-wide application object, which turns requests into work on the main queue. An
 * opened URL gets one answer from two racing sources, the opener's reply and a timer. Display
 * requests collapse into one queued render of the key window by the presentation host. Termination
 * and interrupt handlers wait in separate lists, and each list is emptied before its handlers run.
 */
#include "platform/ui/UIApplication.h"

#include <utility>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThread.h"
#include "platform/ui/DesktopURLOpener.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIPresentationHost.h"
#include "platform/ui/UIWindow.h"

namespace platform {

UIApplication::UIApplication() : m_opener(std::make_shared<DesktopURLOpener>()) {}

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
  static NoDestructor<std::shared_ptr<UIApplication>> application(std::make_shared<UIApplication>());
  return *application;
}

void UIApplication::openURL(const NSURL& url, const Value& options,
                            OnceCompletion<void(bool)> completion) {
  LX_CHECK_MAIN_THREAD();
  ++m_pendingOpenings;
  // Answered once, on the main queue: by the opener, or by the patience running out first.
  struct Opening {
    OnceCompletion<void(bool)> completion;
    bool answered = false;
  };
  // Shared by the opener's reply and the timer, so the flag set by whichever comes first is seen
  // by the other.
  auto opening = std::make_shared<Opening>(Opening{std::move(completion)});
  // The patience's timer may outlive the run: it holds no strong reference to the application,
  // whose window graph must go when the program ends.
  auto answer = [opening](bool opened) {
    // The exchange yields the old flag: false for the first caller, which goes on, and true for
    // the second, which leaves. So the count drops once and the completion is moved from once.
    if (std::exchange(opening->answered, true))
      return;
    --sharedApplication()->m_pendingOpenings;
    if (opening->completion)
      std::move(opening->completion)(opened);
  };
  URLOpener::StopWaiting stopWaiting =
      m_opener->open(url.absoluteString(), [answer](std::optional<bool> opened) {
        // An empty result leaves the answer to the timer. A real one hops to the main queue,
        // because `answered` is a plain bool with no lock.
        if (opened)
          DispatchQueue::main()->async([answer, taken = *opened] { answer(taken); });
      });
  DispatchQueue::main()->asyncAfter(
      kOpenerPatience, [answer, stopWaiting = std::move(stopWaiting)]() mutable {
        // Does nothing if the opener has already answered; `stopWaiting` is called in both cases.
        answer(true);  // an opener still running has found a handler
        stopWaiting();
      });
}

std::shared_ptr<URLOpener> UIApplication::setURLOpener(std::shared_ptr<URLOpener> opener) {
  return std::exchange(m_opener, std::move(opener));
}

void UIApplication::setNeedsDisplay() {
  LX_CHECK_MAIN_THREAD();
  // A queued render reads the views when it runs, so it already covers this change.
  if (m_renderScheduled || !m_host)
    return;
  m_renderScheduled = true;
  DispatchQueue::main()->async([self = sharedApplication()] {
    // Cleared before rendering, so that a change made during the render can queue another. Host
    // and key window are tested here because either may have been replaced since the request.
    self->m_renderScheduled = false;
    if (self->m_host && self->m_keyWindow)
      self->m_host->render(*self->m_keyWindow);
  });
}

void UIApplication::addWillTerminateHandler(MoveOnlyFunction<void()> handler) {
  LX_CHECK_MAIN_THREAD();
  m_willTerminateHandlers.push_back(std::move(handler));
}

void UIApplication::willTerminate() {
  LX_CHECK_MAIN_THREAD();
  // Handlers run from a local list, so one that adds another cannot disturb the loop. The added
  // one waits in the member for a later call, and a second call does not repeat the first's work.
  auto handlers = std::move(m_willTerminateHandlers);
  m_willTerminateHandlers.clear();
  for (auto& handler : handlers)
    handler();
}

void UIApplication::addInterruptHandler(MoveOnlyFunction<void()> handler) {
  LX_CHECK_MAIN_THREAD();
  m_interruptHandlers.push_back(std::move(handler));
}

void UIApplication::interrupt() {
  LX_CHECK_MAIN_THREAD();
  auto handlers = std::move(m_interruptHandlers);
  m_interruptHandlers.clear();
  for (auto& handler : handlers)
    handler();
}

void UIApplication::presentAlert(const std::shared_ptr<UIAlertController>& alert) {
  LX_CHECK_MAIN_THREAD();
  if (m_host)
    m_host->presentAlert(alert);
}

}  // namespace platform
