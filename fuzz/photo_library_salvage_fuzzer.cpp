// Feeds arbitrary bytes to the reader of damaged photo-library databases, as the database and,
// from the last write-ahead log header in them on, as its log. Whatever it reads must be rows
// as the library keeps them: one per identifier, found again by their file names, and albums
// that the library can be handed back without a folder inside itself.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/Check.h"
#include "platform/photos/PhotoLibraryChange.h"
#include "platform/photos/PhotoLibrarySalvage.h"

using platform::PhotoLibrarySalvage;

namespace {

// A private folder of the run's own, holding the database and its log.
const std::string& databasePath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/salvage-fuzz-XXXXXX";
    LX_CHECK(mkdtemp(folder.data()));
    return folder + "/library.sqlite";
  }();
  return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  LX_CHECK(fd >= 0);
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    LX_CHECK(n > 0);
    written += size_t(n);
  }
  LX_CHECK(close(fd) == 0);
}

// Where a write-ahead log begins: its magic number, either byte order of its checksums.
size_t logStart(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t little = bytes.rfind("\x37\x7f\x06\x82");
  const size_t big = bytes.rfind("\x37\x7f\x06\x83");
  if (little == std::string_view::npos)
    return big == std::string_view::npos ? size : big;
  return big == std::string_view::npos ? little : std::max(little, big);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& database = databasePath();
  const size_t split = logStart(data, size);
  writeFile(database, data, split);
  const std::string log = database + "-wal";
  if (split < size)
    writeFile(log, data + split, size - split);
  else
    unlink(log.c_str());

  platform::NSErrorPtr error;
  const std::optional<PhotoLibrarySalvage> salvage = PhotoLibrarySalvage::read(database, &error);
  LX_CHECK(salvage);
  const PhotoLibrarySalvage::Figures& figures = salvage->figures();
  LX_CHECK(figures.pagesMissing >= 0 && figures.pagesMissing <= figures.pages);
  LX_CHECK(figures.pagesUnreadable >= 0 && figures.orphanPages >= 0 && figures.cellsSkipped >= 0);
  LX_CHECK(!figures.logApplied || split < size);

  std::set<std::string> identifiers;
  std::map<int64_t, std::string> assetIdentifiers;
  for (const PhotoLibrarySalvage::Asset& asset : salvage->assets()) {
    LX_CHECK(identifiers.insert(asset.localIdentifier).second);
    LX_CHECK(assetIdentifiers.emplace(asset.rowID, asset.localIdentifier).second);
    const PhotoLibrarySalvage::Asset* named = salvage->assetWithFileName(asset.fileName);
    LX_CHECK(named && named->fileName == asset.fileName);
  }
  identifiers.clear();
  for (const PhotoLibrarySalvage::Collection& collection : salvage->collections())
    LX_CHECK(identifiers.insert(collection.localIdentifier).second);

  platform::PhotoLibraryChange change;
  salvage->addCollections(change, assetIdentifiers, [](const std::string&) { return false; });
  return 0;
}
