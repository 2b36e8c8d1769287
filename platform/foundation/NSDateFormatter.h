#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NSDate.h"

namespace platform {

// Reads dates written with a fixed pattern ("yyyy:MM:dd HH:mm:ss") as times of the device's own
// time zone, taken when the formatter is made. Fixed patterns are read with the same digits and
// calendar whatever the user's language, so a date from a file reads the same everywhere.
// One formatter may parse on several threads at once.
class NSDateFormatter {
 public:
  NSDateFormatter();
  ~NSDateFormatter();
  NSDateFormatter(const NSDateFormatter&) = delete;
  NSDateFormatter& operator=(const NSDateFormatter&) = delete;

  // The pattern in the usual field letters (yyyy, MM, dd, HH, mm, ss ...).
  void setDateFormat(const std::string& pattern);
  // The date that the whole of `text` spells, or nothing when it does not match the pattern or
  // names no real time (a 13th month, a 31st of April).
  [[nodiscard]] std::optional<NSDate> dateFromString(const std::string& text) const;

 private:
  class Engine;
  mutable std::mutex m_mutex;  // the engine keeps parse state: one parse at a time
  std::unique_ptr<Engine> m_engine;
};

}  // namespace platform
