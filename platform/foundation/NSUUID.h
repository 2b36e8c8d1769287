#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// A random (version 4) UUID drawn from the system's random source.
class NSUUID {
 public:
  NSUUID();

  // The standard 36-character form: upper-case hexadecimal, grouped 8-4-4-4-12 by hyphens.
  std::string UUIDString() const;
  const std::array<uint8_t, 16>& bytes() const { return m_bytes; }

 private:
  std::array<uint8_t, 16> m_bytes;
};

}  // namespace platform
