#pragma once

#include <string>

namespace platform {

// A point in time, kept as seconds since 2001-01-01 00:00:00 UTC (the reference date of property
// lists). Independent of any time zone or calendar.
class NSDate {
 public:
  static constexpr double kSecondsFrom1970ToReferenceDate = 978307200.0;

  NSDate() = default;
  static NSDate dateWithTimeIntervalSinceReferenceDate(double seconds) { return NSDate(seconds); }
  static NSDate dateWithTimeIntervalSince1970(double seconds) {
    return NSDate(seconds - kSecondsFrom1970ToReferenceDate);
  }

  double timeIntervalSinceReferenceDate() const { return m_seconds; }
  double timeIntervalSince1970() const { return m_seconds + kSecondsFrom1970ToReferenceDate; }

  // The standard text of a date: UTC, whole seconds, "2020-03-14 09:26:53 +0000". Other parts of
  // the system build lookup keys from it, so it never depends on the locale or the time zone.
  std::string description() const;

  bool operator==(const NSDate&) const = default;
  auto operator<=>(const NSDate&) const = default;

 private:
  explicit NSDate(double seconds) : m_seconds(seconds) {}
  double m_seconds = 0;
};

}  // namespace platform
