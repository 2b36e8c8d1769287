#include "platform/foundation/NSUUID.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/base/Check.h"

namespace platform {

NSUUID::NSUUID() {
  size_t filled = 0;
  while (filled < m_bytes.size()) {
    const ssize_t n = getrandom(m_bytes.data() + filled, m_bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR)
      continue;
    // The kernel's generator does not fail once seeded; an identifier that is not random would
    // let two staging folders collide, so there is no weaker fallback.
    LX_CHECK(n > 0);
    filled += static_cast<size_t>(n);
  }
  m_bytes[6] = static_cast<uint8_t>((m_bytes[6] & 0x0F) | 0x40);  // version 4
  m_bytes[8] = static_cast<uint8_t>((m_bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
}

std::string NSUUID::UUIDString() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < m_bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      out += '-';
    out += kHex[m_bytes[i] >> 4];
    out += kHex[m_bytes[i] & 15];
  }
  return out;
}

}  // namespace platform
