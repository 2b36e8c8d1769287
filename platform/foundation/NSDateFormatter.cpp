#include "platform/foundation/NSDateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace platform {

class NSDateFormatter::Engine {
 public:
  void make(const icu::UnicodeString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    // A fixed pattern means ASCII digits and the Gregorian calendar in every language.
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale("en_US_POSIX"),
                                                          status);
    if (U_FAILURE(status)) {
      m_format.reset();
      return;
    }
    format->setLenient(false);  // no rolling a 13th month into the next year
    // Read now rather than through ICU's default zone, which stays whatever it was first.
    format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    m_format = std::move(format);
  }

  std::optional<NSDate> parse(const std::string& text) const {
    if (!m_format)
      return std::nullopt;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    const UDate milliseconds = m_format->parse(unicode, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length())
      return std::nullopt;
    return NSDate::dateWithTimeIntervalSince1970(milliseconds / 1000.0);
  }

 private:
  std::unique_ptr<icu::SimpleDateFormat> m_format;  // none until a valid pattern is set
};

NSDateFormatter::NSDateFormatter() : m_engine(std::make_unique<Engine>()) {}

NSDateFormatter::~NSDateFormatter() = default;

void NSDateFormatter::setDateFormat(const std::string& pattern) {
  std::lock_guard lock(m_mutex);
  m_engine->make(icu::UnicodeString::fromUTF8(pattern));
}

std::optional<NSDate> NSDateFormatter::dateFromString(const std::string& text) const {
  std::lock_guard lock(m_mutex);
  return m_engine->parse(text);
}

}  // namespace platform
