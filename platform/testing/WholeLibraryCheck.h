#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::testing {

// What a photo library must be after any run, ended or killed at any moment: it opens; it has
// one album, holding every asset; each asset's original holds exactly the bytes of the picture it
// was imported from; and no other file is left, finished or not.
class WholeLibraryCheck {
 public:
  // `sources`: the bytes of every picture a run may import, by file name.
  WholeLibraryCheck(std::string directory, std::map<std::string, std::string> sources);

  // What is wrong with the library now, a line for each fault; nothing when it is whole. An
  // asset's original is compared the first time the asset is seen.
  std::vector<std::string> faults();
  // How many assets have had their original compared.
  size_t assetsCompared() const { return m_compared.size(); }

 private:
  const std::string m_directory;
  const std::map<std::string, std::string> m_sources;
  std::set<std::string> m_compared;  // local identifiers
};

}  // namespace platform::testing
