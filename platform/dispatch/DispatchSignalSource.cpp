/*
 * Blocks the signals, then has one dedicated thread take them with sigwait and post each to the
 * main queue.
 */
#include "platform/dispatch/DispatchSignalSource.h"

#include <pthread.h>
#include <signal.h>

#include <memory>
#include "platform/dispatch/DedicatedThread.h"
#include "platform/dispatch/DispatchQueue.h"

namespace platform {

void DispatchSignalSource::handleSignals(const std::vector<int>& signals,
                                         MoveOnlyFunction<void(int)> handler) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : signals)
    sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The handler is move-only, so the thread and the items it posts share one instance instead of
  // copying it.
  auto shared = std::make_shared<MoveOnlyFunction<void(int)>>(std::move(handler));
  DedicatedThread::start([set, shared] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0)
        continue;
      DispatchQueue::main()->async([shared, signal] { (*shared)(signal); });
    }
  });
}

}  // namespace platform
