/*
 * Checks that date text is read as local time in the current time zone, that near misses are
 * refused, and that one formatter serves several threads. A scoped object switches the zone for a
 * test, and the expected instants are built in UTC, independent of that switch. The zone belongs
 * to the whole process, so it is set before any threads start and restored after they are joined.
 */
#include "platform/foundation/NSDateFormatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using platform::NSDate;
using platform::NSDateFormatter;

namespace {

// Runs a test in a named time zone and puts the previous one back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The text is copied because the pointer from getenv may not survive the setenv that follows.
    // tzset then makes the C library take up the new zone.
    if (const char* previous = std::getenv("TZ"))
      m_previous = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ and an empty one mean different things, so a variable that was not there is
    // removed again.
    if (m_previous)
      ::setenv("TZ", m_previous->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> m_previous;
};

NSDate utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields = {};
  // struct tm counts years from 1900 and months from 0, so May 2019 is stored as 119 and 4.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // timegm reads the fields as UTC whatever TZ says, where mktime would apply the zone under test.
  return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(::timegm(&fields)));
}

std::unique_ptr<NSDateFormatter> exifFormatter() {
  auto formatter = std::make_unique<NSDateFormatter>();
  formatter->setDateFormat("yyyy:MM:dd HH:mm:ss");
  return formatter;
}

TEST(NSDateFormatterTest, ReadsTimesOfTheDevicesTimeZone) {
  {
    ScopedTimeZone zone("Asia/Kathmandu");  // +05:45, so no whole-hour slip goes unseen
    // 10:22:33 less 5:45 is 04:37:33 UTC.
    EXPECT_EQ(exifFormatter()->dateFromString("2019:05:01 10:22:33"),
              utc(2019, 5, 1, 4, 37, 33));
  }
  {
    ScopedTimeZone zone("America/New_York");  // summer time in May, not in January
    const auto formatter = exifFormatter();
    // The offset comes from the date being read, not from today's: four hours in May give
    // 14:22:33, five in January give 15:22:33.
    EXPECT_EQ(formatter->dateFromString("2019:05:01 10:22:33"), utc(2019, 5, 1, 14, 22, 33));
    EXPECT_EQ(formatter->dateFromString("2019:01:01 10:22:33"), utc(2019, 1, 1, 15, 22, 33));
  }
}

TEST(NSDateFormatterTest, RefusesTextThatIsNotExactlyADate) {
  ScopedTimeZone zone("UTC");
  const auto formatter = exifFormatter();
  // 2020 is a leap year, so this day exists. The same day in 2019 is refused below, not rolled
  // over to 1 March.
  EXPECT_EQ(formatter->dateFromString("2020:02:29 23:59:59"), utc(2020, 2, 29, 23, 59, 59));
  for (const char* text : {"", "2019-05-01 10:22:33", "2019:05:01T10:22:33", "2019:05:01",
                           "2019:13:01 10:22:33", "2019:04:31 10:22:33", "2019:02:29 10:22:33",
                           "2019:05:01 25:22:33", "2019:05:01 10:22:33 trailing",
                           "    :  :     :  :  ", "\xff\xfe"})
    EXPECT_EQ(formatter->dateFromString(text), std::nullopt) << text;
  // No format has been set, so there is nothing the text could match.
  EXPECT_EQ(NSDateFormatter().dateFromString("2019:05:01 10:22:33"), std::nullopt);
}

TEST(NSDateFormatterTest, ParsesOnSeveralThreadsAtOnce) {
  ScopedTimeZone zone("UTC");
  const auto formatter = exifFormatter();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Stays within 1 to 28, so the day exists in February 2019. Threads start a week apart (t
        // = 1, i = 0 gives day 8), so results mixed up between them would show as wrong dates.
        const int day = 1 + (t * 7 + i) % 28;
        const std::string text = "2019:02:" + std::string(day < 10 ? "0" : "") +
                                 std::to_string(day) + " 10:22:33";
        if (formatter->dateFromString(text) != utc(2019, 2, day, 10, 22, 33))
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
