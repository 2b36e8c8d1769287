#pragma once

#include <string>

namespace platform {

// Lines that tell the person what became of their request: an item that was not shared and why,
// a problem that stopped the whole run, a notice about the end of it. The log is for whoever
// debugs the program; these must reach the person wherever the program is shown. Each line goes
// to the log's stream (standard error, or the terminal's display, which keeps it apart from what
// it draws) and to the presentation host, which shows what standard error cannot: a window
// gathers them into one dialog before it closes.
class UserReport {
 public:
  enum class Kind {
    ItemNotShared,  // one item of the request was passed over or failed
    RunStopped,     // nothing of the request could be done
    Notice,         // the request was done, but something around it was not
  };

  // Safe from any thread. The host receives the lines on the main queue, in the order told.
  static void tell(const std::string& line, Kind kind);
};

}  // namespace platform
