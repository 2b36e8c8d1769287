#include "platform/dispatch/DispatchApply.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {
namespace {

// Shared by the caller and the helpers: a helper may start only after the caller has taken
// every iteration, so nothing here lives on the caller's stack.
struct ApplyState {
  ApplyState(size_t count, const std::function<void(size_t)>& loopBody)
      : iterations(count), body(loopBody) {}

  void runIterations() {
    for (size_t i = next.fetch_add(1); i < iterations; i = next.fetch_add(1))
      body(i);
  }

  const size_t iterations;
  const std::function<void(size_t)>& body;  // valid until `running` falls to zero
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable finished;
  size_t running = 0;  // helpers not yet done; guarded by `lock`
};

}  // namespace

void DispatchApply::apply(size_t iterations, size_t width, const std::function<void(size_t)>& body) {
  const size_t helpers = std::min(width, iterations) > 1 ? std::min(width, iterations) - 1 : 0;
  auto state = std::make_shared<ApplyState>(iterations, body);
  state->running = helpers;
  for (size_t i = 0; i < helpers; ++i) {
    DispatchQueue::global()->async([state] {
      state->runIterations();
      std::lock_guard<std::mutex> guard(state->lock);
      if (--state->running == 0)
        state->finished.notify_all();
    });
  }
  state->runIterations();
  std::unique_lock<std::mutex> guard(state->lock);
  state->finished.wait(guard, [&] { return state->running == 0; });
}

}  // namespace platform
