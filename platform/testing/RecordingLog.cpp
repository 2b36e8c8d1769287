/*
 * Installs a console-log sink that appends each line to a list under a lock; lines() copies that
 * list under the same lock, and the destructor reinstalls the previous sink.
 */
#include "platform/testing/RecordingLog.h"

namespace platform::testing {

RecordingLog::RecordingLog() {
  m_previous = ConsoleLog::setSink([lines = m_lines](std::string_view line) {
    std::lock_guard lock(lines->lock);
    lines->lines.emplace_back(line);
  });
}

RecordingLog::~RecordingLog() {
  ConsoleLog::setSink(std::move(m_previous));
}

std::vector<std::string> RecordingLog::lines() const {
  std::lock_guard lock(m_lines->lock);
  return m_lines->lines;
}

void RecordingLog::clear() {
  std::lock_guard lock(m_lines->lock);
  m_lines->lines.clear();
}

}  // namespace platform::testing
