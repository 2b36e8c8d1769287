#pragma once

#include "platform/ui/URLOpener.h"

namespace platform {

// Opens URLs with the first `xdg-open` on PATH, run without a shell with the URL as its one
// argument, in a session of its own with nothing to read and nowhere to print (its chatter would
// tear the status line). Exit status 0 means opened. The generic desktop opener waits for the
// handler it starts, so it may run for as long as that handler does. Its completion runs on a
// pool thread. Without any `xdg-open` the person is told so, once per process.
class DesktopURLOpener final : public URLOpener {
 public:
  StopWaiting open(const std::string& url, Completion completion) override;
};

}  // namespace platform
