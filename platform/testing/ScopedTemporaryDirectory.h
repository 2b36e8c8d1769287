#pragma once

#include <string>

namespace platform::testing {

// A fresh private folder under the system's temporary directory, removed with everything in it
// when this is destroyed.
class ScopedTemporaryDirectory {
 public:
  ScopedTemporaryDirectory();
  ~ScopedTemporaryDirectory();
  ScopedTemporaryDirectory(const ScopedTemporaryDirectory&) = delete;
  ScopedTemporaryDirectory& operator=(const ScopedTemporaryDirectory&) = delete;

  const std::string& path() const { return m_path; }
  // `name` inside the folder.
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace platform::testing
