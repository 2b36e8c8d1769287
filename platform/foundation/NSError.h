#pragma once

#include <memory>
#include <string>

namespace platform {

// An error as it travels through completions: a domain, a code within it, and a text for people.
class NSError {
 public:
  NSError(std::string domain, int64_t code, std::string localizedDescription)
      : m_domain(std::move(domain)), m_code(code), m_localizedDescription(std::move(localizedDescription)) {}

  static std::shared_ptr<NSError> make(std::string domain, int64_t code, std::string description) {
    return std::make_shared<NSError>(std::move(domain), code, std::move(description));
  }
  // An error of the POSIX domain for `errnoValue`, with `context` (a path, an operation) in front.
  static std::shared_ptr<NSError> posix(int errnoValue, const std::string& context);

  const std::string& domain() const { return m_domain; }
  int64_t code() const { return m_code; }
  const std::string& localizedDescription() const { return m_localizedDescription; }
  // What "%@" of an error prints in log lines.
  std::string description() const;

 private:
  std::string m_domain;
  int64_t m_code;
  std::string m_localizedDescription;
};

using NSErrorPtr = std::shared_ptr<const NSError>;

}  // namespace platform
