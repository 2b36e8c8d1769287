#include "platform/testing/ScopedEnvironment.h"

#include <cstdlib>

namespace platform::testing {

namespace {
void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}
}  // namespace

ScopedEnvironment::~ScopedEnvironment() {
  // Newest first, so a variable set twice ends with its original value.
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
    apply(it->first, it->second);
}

ScopedEnvironment& ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  apply(name, value);
  return *this;
}

}  // namespace platform::testing
