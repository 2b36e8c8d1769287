#pragma once

#include <set>
#include <string>

namespace platform::testing {

// Files as tests look at them.
class TestFiles {
 public:
  // The whole content of the file at `path`, in one read: tests compare files of tens of
  // megabytes, which a character at a time takes seconds in a build without optimisation. Empty
  // when the file cannot be read.
  static std::string read(const std::string& path);
  // The names of the entries of `folder`; none when it cannot be listed.
  static std::set<std::string> names(const std::string& folder);
};

}  // namespace platform::testing
