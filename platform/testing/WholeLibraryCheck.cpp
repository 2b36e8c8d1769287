/*
 * Opens the library anew on every faults() call and compares what the store lists with what lies
 * on disk, gathering a line of text for each mismatch. A store that does not open, or an album
 * count other than one, ends the check at once, because the later comparisons build on both. The
 * identifiers already compared are kept between calls, so checking a growing library again and
 * again reads an original only when its asset is new.
 */
#include "platform/testing/WholeLibraryCheck.h"

#include <utility>

#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/TestFiles.h"

namespace platform::testing {

namespace {
std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : " ") + name;
  return "{" + text + "}";
}
}  // namespace

WholeLibraryCheck::WholeLibraryCheck(std::string directory, std::map<std::string, std::string> sources)
    : m_directory(std::move(directory)), m_sources(std::move(sources)) {}

std::vector<std::string> WholeLibraryCheck::faults() {
  NSErrorPtr error;
  const auto store = PhotoLibraryStore::open(m_directory, &error);
  if (!store)
    return {"the library does not open: " + (error ? error->localizedDescription() : "no reason")};
  std::vector<std::string> faults;
  const auto assets = store->assets();
  const auto albums = store->topLevelCollections();
  if (albums.size() != 1)
    return {std::to_string(albums.size()) + " albums instead of one"};
  const size_t inAlbum = store->assetsInCollection(albums.front().localIdentifier).size();
  if (inAlbum != assets.size())
    faults.push_back("the album holds " + std::to_string(inAlbum) + " of " + std::to_string(assets.size()) +
                     " assets");
  // Filled from every asset, also those compared in an earlier call, because the listing of the
  // directory is matched against the full set; hence the insert before the `continue`.
  std::set<std::string> originals;
  for (const auto& asset : assets) {
    originals.insert(asset.fileName);
    // The identifier is recorded before the comparison, so wrong bytes are reported by the call
    // that first sees the asset and not by later ones.
    if (!m_compared.insert(asset.localIdentifier).second)
      continue;
    const auto source = m_sources.find(asset.originalFilename);
    if (source == m_sources.end())
      faults.push_back(asset.fileName + " comes from " + asset.originalFilename + ", not a picture imported");
    else if (TestFiles::read(store->originalPath(asset)) != source->second)
      faults.push_back(asset.fileName + " does not hold the bytes of " + asset.originalFilename);
  }
  const std::set<std::string> files = TestFiles::names(store->originalsDirectory());
  // Comparing whole sets catches a file without an asset as well as an asset without its file:
  // files a and b with one asset naming a give "the originals are {a b}, the assets name {a}".
  if (files != originals)
    faults.push_back("the originals are " + joined(files) + ", the assets name " + joined(originals));
  const std::set<std::string> unfinished = TestFiles::names(m_directory + "/.tmp");
  if (!unfinished.empty())
    faults.push_back("left in .tmp: " + joined(unfinished));
  return faults;
}

}  // namespace platform::testing
