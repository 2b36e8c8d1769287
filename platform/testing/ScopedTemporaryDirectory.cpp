/*
 * Makes a uniquely named folder with mkdtemp and deletes the whole tree on destruction.
 */
#include "platform/testing/ScopedTemporaryDirectory.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/base/Check.h"

namespace platform::testing {

ScopedTemporaryDirectory::ScopedTemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumetra-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path only after this call.
  LX_CHECK(mkdtemp(pattern.data()) != nullptr);
  m_path = pattern;
}

ScopedTemporaryDirectory::~ScopedTemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace platform::testing
