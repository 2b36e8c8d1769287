#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/foundation/NSFileManager.h"

namespace lumetra {

// The names taken in one folder, as one run of copies into it knows them: the folder is listed
// once, when the first name has to be found, and every name the run takes is added, so the later
// names cost no listing however large the folder grows. Only an answer numbered above 1 lists
// the folder again, so that a name freed since (an earlier copy moved away) is given again. Names are compared without regard to
// letter case or Unicode normal form. A name someone else takes after the listing is not seen
// here; a copy under it fails with EEXIST (copies never replace), and the caller adds the name
// and asks again.
// Names are kept as 64-bit hashes of their folded form, so that listing a folder of a hundred
// thousand names costs neither a string nor a node each: two names whose hashes meet would only
// make a free name look taken, and a number be skipped.
// Not thread-safe: it belongs to its owner's queue (the controller's is the main queue).
class TakenFileNames {
 public:
  explicit TakenFileNames(std::string folder) : m_folder(std::move(folder)) {}

  const std::string& folder() const { return m_folder; }
  // Whether the folder has been listed into the set; a listing that failed is tried again.
  bool listed() const { return m_listed; }

  // A path in the folder whose name is not taken: `destination` itself (answered as given), then
  // "name-1.ext", "name-2.ext" …, the first free one. `destination` is a path in the folder.
  // Lists the folder through `fileManager` if it has not been listed yet.
  std::string uniquePath(const std::string& destination, platform::NSFileManager& fileManager);
  // The run took `name` (or found it taken): no later answer is it.
  void take(std::string_view name);
  bool isTaken(std::string_view name) const;

 private:
  void listOnce(platform::NSFileManager& fileManager);
  // The first name of `destination`'s series that is not taken, and its number (0: unnumbered).
  std::pair<std::string, int64_t> firstFreeName(const std::string& destination) const;

  std::string m_folder;
  bool m_listed = false;
  static uint64_t keyOf(std::string_view name);

  std::vector<uint64_t> m_listedKeys;            // the listing's names, sorted
  std::unordered_set<uint64_t> m_keysTakenSince;  // the names the run took after it
};

}  // namespace lumetra
