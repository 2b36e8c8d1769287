#pragma once

#include <string>

namespace platform::testing {

// A fresh private folder under $TMPDIR (or /tmp), removed with everything in it when the object
// goes away.
class ScopedTempDirectory {
 public:
  ScopedTempDirectory();
  ~ScopedTempDirectory();
  ScopedTempDirectory(const ScopedTempDirectory&) = delete;
  ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;

  const std::string& path() const { return m_path; }
  // `name` inside the folder.
  std::string pathFor(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace platform::testing
