/*
 * Builds POSIX errors from errno values and turns errors into text.
 */
#include "platform/foundation/NSError.h"

#include <cstring>

#include "platform/foundation/NSErrorCodes.h"

namespace platform {

std::shared_ptr<NSError> NSError::posix(int errnoValue, const std::string& context) {
  std::string text = std::strerror(errnoValue);
  // ENOENT with context "/a" gives "/a: No such file or directory"; without context the system's
  // text stands alone.
  if (!context.empty())
    text = context + ": " + text;
  return make(NSPOSIXErrorDomain, errnoValue, std::move(text));
}

std::string NSError::userInfoValue(std::string_view key) const {
  auto found = m_userInfo.find(key);
  // A missing key and an empty text look alike.
  return found == m_userInfo.end() ? std::string() : found->second;
}

std::string NSError::description() const {
  return "Error Domain=" + m_domain + " Code=" + std::to_string(m_code) + " \"" +
         m_localizedDescription + "\"";
}

}  // namespace platform
