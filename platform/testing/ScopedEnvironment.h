#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// Sets or removes environment variables for its lifetime and puts the old values back when it is
// destroyed. The environment is process-wide and not thread-safe: change it only while no other
// thread of the test reads it.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Sets `name` to `value`; nothing removes it.
  ScopedEnvironment& set(const std::string& name, const std::optional<std::string>& value);
  ScopedEnvironment& unset(const std::string& name) { return set(name, std::nullopt); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace platform::testing
