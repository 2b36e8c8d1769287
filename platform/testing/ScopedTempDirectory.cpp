/*
 * Has mkdtemp create a uniquely named folder, replacing the X's in the pattern in place, and
 * deletes the tree on destruction, with errors ignored rather than thrown from a destructor.
 */
#include "platform/testing/ScopedTempDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/base/Check.h"

namespace platform::testing {

ScopedTempDirectory::ScopedTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumetra-test-XXXXXX";
  LX_CHECK(::mkdtemp(pattern.data()) != nullptr);
  m_path = pattern;
}

ScopedTempDirectory::~ScopedTempDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace platform::testing
