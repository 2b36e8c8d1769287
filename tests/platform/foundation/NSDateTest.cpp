/*
 * Checks how a count of seconds from midnight UTC on 1 January 2001 becomes text, how a count from
 * 1970 is shifted onto that scale, and how dates compare. The tests share no state, and the
 * expected texts are literals, so no second calendar routine is trusted to agree.
 */
#include "platform/foundation/NSDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/Value.h"

using platform::NSDate;

namespace {

TEST(NSDateTest, DescriptionIsUTCToTheWholeSecond) {
  // Rounding down differs from cutting towards zero below zero: -0.5 must become -1, the last
  // second of 2000, where a plain cast would give 0 and print 2001.
  const struct {
    double sinceReferenceDate;
    const char* text;
  } cases[] = {
      {605870813.0, "2020-03-14 09:26:53 +0000"},
      {605870813.999, "2020-03-14 09:26:53 +0000"},  // fractions are cut, not rounded
      {0, "2001-01-01 00:00:00 +0000"},
      {-0.5, "2000-12-31 23:59:59 +0000"},             // before the reference date, down
      {-978307200.0, "1970-01-01 00:00:00 +0000"},
      {-3155760000.0, "1901-01-01 00:00:00 +0000"},
      {5068656000.0, "2161-08-15 00:00:00 +0000"},     // beyond 32-bit seconds
      {-63113904000.0, "0001-01-01 00:00:00 +0000"},
      {-31622400.0, "2000-01-01 00:00:00 +0000"},      // a leap year that is a century
      {-28944000.0, "2000-02-01 00:00:00 +0000"},
      {-26352000.0, "2000-03-02 00:00:00 +0000"},      // after 29 February
  };
  for (const auto& c : cases)
    EXPECT_EQ(NSDate::dateWithTimeIntervalSinceReferenceDate(c.sinceReferenceDate).description(),
              c.text)
        << c.sinceReferenceDate;
}

TEST(NSDateTest, DatesBeyondAnyCalendarStillDescribeSafely) {
  // None of these fits a 64-bit integer, and converting such a double is undefined in C++, so the
  // wording is left open and some text is required.
  for (double seconds : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300})
    EXPECT_FALSE(NSDate::dateWithTimeIntervalSinceReferenceDate(seconds).description().empty());
}

TEST(NSDateTest, ValuesDescribeDatesTheSameWay) {
  EXPECT_EQ(platform::Value::date(605870813.0).description(), "2020-03-14 09:26:53 +0000");
}

TEST(NSDateTest, CountsFromTheReferenceDateOrFrom1970) {
  // 1584178013 less the 978307200 seconds between 1970 and 2001 is 605870813.
  const NSDate date = NSDate::dateWithTimeIntervalSince1970(1584178013.0);
  EXPECT_EQ(date.timeIntervalSinceReferenceDate(), 605870813.0);
  EXPECT_EQ(date, NSDate::dateWithTimeIntervalSinceReferenceDate(605870813.0));
  EXPECT_LT(date, NSDate::dateWithTimeIntervalSinceReferenceDate(605870814.0));
}

}  // namespace
