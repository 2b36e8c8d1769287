#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/ConsoleLog.h"

namespace platform::testing {

// Collects console-log lines instead of writing them, from the moment it is made until it is
// destroyed, when the previous sink comes back. Lines may arrive from any thread.
class RecordingLog {
 public:
  RecordingLog();
  ~RecordingLog();
  RecordingLog(const RecordingLog&) = delete;
  RecordingLog& operator=(const RecordingLog&) = delete;

  std::vector<std::string> lines() const;
  void clear();

 private:
  struct Lines {
    mutable std::mutex lock;
    std::vector<std::string> lines;
  };
  // Shared with the installed sink, so a line still being written after destruction stays safe.
  std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
  ConsoleLog::Sink m_previous;
};

}  // namespace platform::testing
