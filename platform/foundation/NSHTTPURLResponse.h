#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSURLResponse.h"

namespace platform {

// An HTTP server's answer: any status, an error status included, is an answer and not an error.
class NSHTTPURLResponse : public NSURLResponse {
 public:
  // Field names compare without regard to letter case, as HTTP compares them.
  struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using HeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

  NSHTTPURLResponse(NSURL url, long statusCode, HeaderFields headerFields)
      : NSURLResponse(std::move(url)),
        m_statusCode(statusCode),
        m_headerFields(std::move(headerFields)) {}

  long statusCode() const { return m_statusCode; }
  // The fields of the final answer; a field sent more than once has its values joined by ", ".
  const HeaderFields& allHeaderFields() const { return m_headerFields; }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;

 private:
  long m_statusCode;
  HeaderFields m_headerFields;
};

}  // namespace platform
