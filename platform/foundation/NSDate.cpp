#include "platform/foundation/NSDate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {
// Far beyond any real date, yet small enough that the day arithmetic below cannot overflow.
constexpr double kDescribableSeconds = 1e16;

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01, by whole 400-year eras so that
// it holds for every year, before 1970 and after 9999 alike.
CivilDate civilFromDays(int64_t days) {
  days += 719468;  // count from 0000-03-01, so that leap days end each year
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}
}  // namespace

std::string NSDate::description() const {
  double unixSeconds = std::floor(timeIntervalSince1970());
  if (std::isnan(unixSeconds))
    unixSeconds = 0;
  unixSeconds = std::fmax(-kDescribableSeconds, std::fmin(kDescribableSeconds, unixSeconds));
  const auto seconds = static_cast<int64_t>(unixSeconds);
  int64_t days = seconds / 86400;
  int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d +0000",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60));
  return text;
}

}  // namespace platform
