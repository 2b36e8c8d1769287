#pragma once

#include "platform/dispatch/MainLoopDriver.h"

namespace platform {

// GLib's default main context, run by the main queue's run loop: a window's events, redraws and
// frame clock are handled on the main thread between main-queue items and while it waits.
class GLibMainLoopDriver final : public MainLoopDriver {
 public:
  void dispatchReady() override;
  void waitAndDispatch(std::optional<Duration> timeout) override;
  void wake() override;
};

}  // namespace platform
