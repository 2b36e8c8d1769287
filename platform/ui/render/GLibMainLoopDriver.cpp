#include "platform/ui/render/GLibMainLoopDriver.h"

#include <glib.h>

#include <chrono>

#include "platform/ui/render/GLibDeadline.h"

namespace platform {

void GLibMainLoopDriver::dispatchReady() {
  // Bounded: a source that is always ready (a redraw storm) must not keep the main queue waiting.
  for (int round = 0; round < 64 && g_main_context_iteration(nullptr, FALSE); ++round) {
  }
}

void GLibMainLoopDriver::waitAndDispatch(std::optional<Duration> timeout) {
  if (!timeout) {
    g_main_context_iteration(nullptr, TRUE);
    return;
  }
  // Rounded up, so that a timer due within the millisecond is not polled for in a busy loop.
  const GLibDeadline deadline(std::chrono::ceil<std::chrono::milliseconds>(*timeout));
  g_main_context_iteration(nullptr, TRUE);
}

void GLibMainLoopDriver::wake() {
  g_main_context_wakeup(nullptr);
}

}  // namespace platform
