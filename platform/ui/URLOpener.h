#pragma once

#include <optional>
#include <string>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/base/OnceCompletion.h"

namespace platform {

// What hands a URL to the desktop. The application object asks it, and decides on the
// dispatcher's clock how long an answer is worth waiting for.
class URLOpener {
 public:
  // true: the URL was taken; false: it was refused, or nothing was there to take it; nothing: the
  // opening was still under way when waiting for it stopped.
  using Completion = OnceCompletion<void(std::optional<bool> opened)>;
  using StopWaiting = MoveOnlyFunction<void()>;

  virtual ~URLOpener() = default;

  // Starts opening `url` and returns at once. `completion` runs exactly once, never inline: with
  // the answer, or with nothing once the returned function has been called while the opening was
  // still under way (the opening is then left to run). That function may be called from any
  // thread, late or never; it does nothing once the answer is known.
  virtual StopWaiting open(const std::string& url, Completion completion) = 0;
};

}  // namespace platform
