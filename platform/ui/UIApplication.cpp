#include "platform/ui/UIApplication.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/BindToQueue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThread.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIPresentationHost.h"
#include "platform/ui/UIWindow.h"

extern char** environ;

namespace platform {

namespace {
// The generic desktop opener waits for the handler it starts to exit; one still running after
// this long has found a handler and counts as opened.
constexpr int kOpenerPatienceMilliseconds = 5000;

enum class OpenerOutcome { Opened, NotOpened };

// Starts the opener in a session of its own, with nothing to read and nowhere to print: its
// chatter would tear the status line. Returns its process id, or -1.
pid_t spawnOpener(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

OpenerOutcome waitForOpener(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&entry, 1, kOpenerPatienceMilliseconds);
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    if (ready == 0)
      return OpenerOutcome::Opened;  // left to run; it is reparented when we exit
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? OpenerOutcome::Opened
                                                                         : OpenerOutcome::NotOpened;
}
}  // namespace

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
  static NoDestructor<std::shared_ptr<UIApplication>> application(std::make_shared<UIApplication>());
  return *application;
}

void UIApplication::openURL(const NSURL& url, const Value& options,
                            OnceCompletion<void(bool)> completion) {
  LX_CHECK_MAIN_THREAD();
  ++m_pendingOpenings;
  auto finish = bindToQueue(DispatchQueue::main(), OnceCompletion<void(bool)>(
      [self = sharedApplication(), completion = std::move(completion)](bool opened) mutable {
        --self->m_pendingOpenings;
        if (completion)
          std::move(completion)(opened);
      }));
  const pid_t pid = spawnOpener(url.absoluteString());
  if (pid < 0) {
    std::move(finish)(false);
    return;
  }
  DispatchQueue::global()->async([pid, finish = std::move(finish)]() mutable {
    std::move(finish)(waitForOpener(pid) == OpenerOutcome::Opened);
  });
}

void UIApplication::setNeedsDisplay() {
  LX_CHECK_MAIN_THREAD();
  if (m_renderScheduled || !m_host)
    return;
  m_renderScheduled = true;
  DispatchQueue::main()->async([self = sharedApplication()] {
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
