/*
 * Checks printf-style formatting and the log call built on the same directives by comparing whole
 * output strings. The two tables hold an expected and an actual text per row, so the formatter
 * runs while the array is being initialised and the loop afterwards only compares. The logging
 * tests keep a recorder alive for a scope, write through the log call, and read the recorded lines
 * back once the writers have finished.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/testing/RecordingLog.h"

using platform::stringWithFormat;

namespace {

// Offers nothing but description(), so "%@" can print it only by calling that method, whether it
// gets the object itself or a shared_ptr to it.
struct Described {
  std::string description() const { return "<described>"; }
};

TEST(StringWithFormatTest, NumberConversions) {
  struct Case {
    std::string expected;
    std::string actual;
  };
  // The argument's own type sets the width of a hexadecimal result: -1 as an int gives eight f
  // digits, 255 as a uint8_t gives "ff", and -1 as an int64_t gives sixteen.
  const Case cases[] = {
      {"3 of 7", stringWithFormat("%ld of %ld", 3L, 7L)},
      {"-5|-5|42", stringWithFormat("%d|%i|%lld", -5, -5, 42LL)},
      {"18446744073709551615", stringWithFormat("%lu", UINT64_MAX)},
      {"ffffffff ff FFFFFFFFFFFFFFFF", stringWithFormat("%x %x %lX", -1, static_cast<uint8_t>(255), int64_t{-1})},
      {"4294967295", stringWithFormat("%u", -1)},
      {"1.500000 2.50 0.001 1e+20", stringWithFormat("%f %.2f %g %g", 1.5, 2.5, 0.001, 1e20)},
      {"(1.000, 2.500)", stringWithFormat("(%.3f, %.3f)", 1.0, 2.5)},
      {"  42|42  |00042", stringWithFormat("%4d|%-4d|%05d", 42, 42, 42)},
      {"100%", stringWithFormat("%d%%", 100)},
      {"2.000000", stringWithFormat("%f", 2)},  // an integer given to a real directive is its value
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.actual, c.expected);
}

TEST(StringWithFormatTest, ObjectsPrintTheirDescription) {
  const platform::NSErrorPtr error = platform::NSError::make("Domain", 7, "broken");
  const std::shared_ptr<Described> nothing;
  const std::optional<std::string> absent;
  EXPECT_EQ(stringWithFormat("error = %@", error), "error = Error Domain=Domain Code=7 \"broken\"");
  EXPECT_EQ(stringWithFormat("%@", *error), stringWithFormat("%@", error));
  // An empty shared_ptr, an empty optional and a bare nullptr must all print the same placeholder;
  // none of them may be dereferenced.
  EXPECT_EQ(stringWithFormat("%@ %@ %@", nothing, absent, nullptr), "(null) (null) (null)");
  EXPECT_EQ(stringWithFormat("%@/%@", std::string("text"), Described()), "text/<described>");
  EXPECT_EQ(stringWithFormat("%@", std::make_shared<Described>()), "<described>");
  EXPECT_EQ(stringWithFormat("%@", platform::NSURL::fileURLWithPath("/a b")), "file:///a%20b");
  EXPECT_EQ(stringWithFormat("%@ %@", platform::Value("plain text"), platform::Value::integer(3)),
            "plain text 3");
  EXPECT_EQ(stringWithFormat("%s|%s", "c string", static_cast<const char*>(nullptr)), "c string|(null)");
  EXPECT_EQ(stringWithFormat("%@ %@", 12, 0.25), "12 0.25");
}

TEST(StringWithFormatTest, PositionalArgumentsMayReorder) {
  EXPECT_EQ(stringWithFormat("%2$ld 件中 %1$ld 件", 2L, 5L), "5 件中 2 件");
  // An index may be used more than once: argument 2 is printed, then argument 1, then argument 2
  // again.
  EXPECT_EQ(stringWithFormat("%2$@ %1$@ %2$@", "a", "b"), "b a b");
  EXPECT_EQ(stringWithFormat("%1$5.1f|", 3.14159), "  3.1|");
}

TEST(StringWithFormatTest, BadFormatsPrintWhatIsThere) {
  struct Case {
    std::string expected;
    std::string actual;
  };
  // A directive that cannot be served is copied to the output as written, and formatting goes on
  // behind it. In "%3$d %d" with the single argument 1, the failed directive uses up nothing, so
  // "%d" still gets the 1.
  const Case cases[] = {
      {"1 and %ld", stringWithFormat("%ld and %ld", 1L)},  // too few arguments
      {"%@", stringWithFormat("%@")},
      {"%3$d 1", stringWithFormat("%3$d %d", 1)},
      {"%0$d", stringWithFormat("%0$d", 1)},
      {"text", stringWithFormat("%d", "text")},  // a type that does not fit prints as what it is
      {"2.5", stringWithFormat("%ld", 2.5)},
      {"(null)", stringWithFormat("%x", nullptr)},
      {"%k %", stringWithFormat("%k %", 1)},  // unknown conversion, dangling percent
      {"%9999999999d", stringWithFormat("%9999999999d", 1)},  // no megabyte-wide fields
      {"%.99999f", stringWithFormat("%.99999f", 1.0)},
      {"%n", stringWithFormat("%n", 1)},  // never writes through an argument
      {"abc", stringWithFormat("abc", 1, 2)},  // unused arguments are harmless
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.actual, c.expected);
}

TEST(StringWithFormatTest, TextPrecisionAndWidthCountCharacters) {
  // The text is five bytes long in UTF-8. Precision 2 keeps two characters, which are three bytes;
  // counting bytes would leave only the first letter.
  EXPECT_EQ(stringWithFormat("[%.2s]", "été"), "[ét]");
  // Two characters in a field of five take three spaces of padding, although they fill six bytes.
  EXPECT_EQ(stringWithFormat("[%5@]", std::string("日本")), "[   日本]");
  EXPECT_EQ(stringWithFormat("[%-4s]", "ab"), "[ab  ]");
}

TEST(NSLogTest, WritesOneRecordedLinePerCallFromAnyThread) {
  platform::testing::RecordingLog log;
  platform::NSLog("error = %@", platform::NSError::make("D", 1, "x"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        platform::NSLog("thread %d line %d", t, i);
    });
  // All writers must be joined before the lines are read, or the count could be taken too early.
  for (std::thread& thread : threads)
    thread.join();
  const std::vector<std::string> lines = log.lines();
  // One line from this thread plus 4 threads of 50 lines make 201. The threads interleave freely,
  // so only the first line has a known position.
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[0], "error = Error Domain=D Code=1 \"x\"");
}

TEST(NSLogTest, RecordingEndsWithItsLifetime) {
  platform::testing::RecordingLog outer;
  {
    // While the inner recorder lives it takes the lines alone. The outer one resumes when the
    // scope closes and must not have seen the inner line.
    platform::testing::RecordingLog inner;
    platform::NSLog("unable to create temp directory");
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"unable to create temp directory"});
  }
  platform::NSLog("no image URL provided");
  EXPECT_EQ(outer.lines(), std::vector<std::string>{"no image URL provided"});
}

}  // namespace
