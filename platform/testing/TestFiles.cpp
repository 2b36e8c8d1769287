/*
 * Reads file contents and folder listings for tests, turning failures into empty results.
 */
#include "platform/testing/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform::testing {

std::string TestFiles::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // tellg gives -1 when the file did not open, which becomes a size of zero.
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Drops the zero padding if fewer bytes arrived than the size promised.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

std::set<std::string> TestFiles::names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  // On an error the iterator equals the end, so the loop body is skipped.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace platform::testing
