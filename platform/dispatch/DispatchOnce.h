#pragma once

#include <mutex>
#include <utility>

namespace platform {

// A once-gate for process-wide state: the first caller runs `fn`, every other caller waits until it
// has run and then returns without running it.
using DispatchOnceToken = std::once_flag;

template <typename F>
void dispatchOnce(DispatchOnceToken& token, F&& fn) {
  std::call_once(token, std::forward<F>(fn));
}

}  // namespace platform
