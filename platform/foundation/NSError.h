#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Keys of an error's user info.
inline constexpr std::string_view NSFilePathErrorKey = "NSFilePath";  // the file or folder that failed
inline constexpr std::string_view NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";  // why, alone
inline constexpr std::string_view NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";  // the address that failed
// On a transfer that timed out because it received nothing for the session's
// timeoutIntervalForRequest, rather than running out of its whole time: that limit, in seconds.
inline constexpr std::string_view kURLSessionStalledErrorKey = "LXURLSessionStalledSeconds";

// An error as it travels through completions: a domain, a code within it, a text for people, and
// the parts of that text a caller may want to word in its own language (user info).
class NSError {
 public:
  using UserInfo = std::map<std::string, std::string, std::less<>>;

  NSError(std::string_view domain, int64_t code, std::string localizedDescription,
          UserInfo userInfo = {})
      : m_domain(domain),
        m_code(code),
        m_localizedDescription(std::move(localizedDescription)),
        m_userInfo(std::move(userInfo)) {}

  static std::shared_ptr<NSError> make(std::string_view domain, int64_t code,
                                       std::string description, UserInfo userInfo = {}) {
    return std::make_shared<NSError>(domain, code, std::move(description), std::move(userInfo));
  }
  // An error of the POSIX domain for `errnoValue`, with `context` (a path, an operation) in front.
  static std::shared_ptr<NSError> posix(int errnoValue, const std::string& context);

  const std::string& domain() const { return m_domain; }
  int64_t code() const { return m_code; }
  // Whether this is the error `code` of `domain`.
  bool is(std::string_view domain, int64_t code) const {
    return m_domain == domain && m_code == code;
  }
  const std::string& localizedDescription() const { return m_localizedDescription; }
  // The user info's text for `key`, or empty.
  std::string userInfoValue(std::string_view key) const;
  // What "%@" of an error prints in log lines.
  std::string description() const;

 private:
  std::string m_domain;
  int64_t m_code;
  std::string m_localizedDescription;
  UserInfo m_userInfo;
};

using NSErrorPtr = std::shared_ptr<const NSError>;

}  // namespace platform
