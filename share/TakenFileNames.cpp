#include "share/TakenFileNames.h"

#include <algorithm>
#include <functional>

#include "platform/foundation/NSString+Format.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/NSString+Unicode.h"

namespace lumetra {

using namespace platform;

uint64_t TakenFileNames::keyOf(std::string_view name) {
  // Folded first: a name is taken when some entry compares equal to it ignoring case and normal form.
  return std::hash<std::string>{}(foldedKey(name));
}

void TakenFileNames::listOnce(NSFileManager& fileManager) {
  if (m_listed)
    return;
  // A listing cut short still names taken names, so what it gave stays; it is tried again.
  m_listed = fileManager.enumerateContentsOfDirectoryAtPath(
      m_folder, [&](std::string_view entry) { m_listedKeys.push_back(keyOf(entry)); });
  std::sort(m_listedKeys.begin(), m_listedKeys.end());
}

std::string TakenFileNames::uniquePath(const std::string& destination, NSFileManager& fileManager) {
  const bool listedNow = !m_listed;
  listOnce(fileManager);
  auto [candidate, number] = firstFreeName(destination);
  // A number above the first passes over names that may have been freed since the listing (the
  // user moved earlier copies away): a fresh listing fills such a gap, as a user expects. Only
  // a name shared again and again pays for it.
  if (number > 1 && !listedNow) {
    m_listed = false;
    m_listedKeys.clear();
    m_keysTakenSince.clear();
    listOnce(fileManager);
    candidate = firstFreeName(destination).first;
  }
  return candidate;
}

std::pair<std::string, int64_t> TakenFileNames::firstFreeName(const std::string& destination) const {
  const std::string base = stringByDeletingPathExtension(lastPathComponent(destination));
  std::string candidate = destination;
  int64_t number = 0;
  while (isTaken(lastPathComponent(candidate))) {
    ++number;
    const std::string numbered = stringByAppendingPathExtension(
        stringWithFormat("%@-%ld", base, number), pathExtension(lastPathComponent(candidate)));
    candidate = stringByAppendingPathComponent(m_folder, numbered);
  }
  return {candidate, number};
}

void TakenFileNames::take(std::string_view name) {
  m_keysTakenSince.insert(keyOf(name));
}

bool TakenFileNames::isTaken(std::string_view name) const {
  const uint64_t key = keyOf(name);
  return std::binary_search(m_listedKeys.begin(), m_listedKeys.end(), key) || m_keysTakenSince.count(key) != 0;
}

}  // namespace lumetra
