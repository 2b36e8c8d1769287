#include "platform/ui/render/GLibMainLoopDriver.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <limits>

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
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(
      std::max(*timeout, Duration::zero())).count();
  const guint interval = static_cast<guint>(
      std::min<int64_t>(milliseconds, std::numeric_limits<guint>::max()));
  // The timeout is a source of its own: it makes the blocking iteration return once it is due.
  GSource* source = g_timeout_source_new(interval);
  g_source_set_callback(source, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(source, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(source);
  g_source_unref(source);
}

void GLibMainLoopDriver::wake() {
  g_main_context_wakeup(nullptr);
}

}  // namespace platform
