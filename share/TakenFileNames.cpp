#include "share/TakenFileNames.h"

#include "platform/foundation/NSString+Format.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/NSString+Unicode.h"

namespace lumetra {

using namespace platform;

void TakenFileNames::listOnce(NSFileManager& fileManager) {
  if (m_listed)
    return;
  // Folded once: a name is taken when its key is in the set, which is exactly when some entry
  // compares equal to it ignoring case and normal form.
  if (const auto entries = fileManager.contentsOfDirectoryAtPath(m_folder)) {
    m_keys.reserve(m_keys.size() + entries->size());
    for (const std::string& entry : *entries)
      m_keys.insert(foldedKey(entry));
    m_listed = true;
  }
}

std::string TakenFileNames::uniquePath(const std::string& destination, NSFileManager& fileManager) {
  listOnce(fileManager);
  const std::string base = stringByDeletingPathExtension(lastPathComponent(destination));
  std::string candidate = destination;
  for (int64_t number = 1; isTaken(lastPathComponent(candidate)); ++number) {
    const std::string numbered = stringByAppendingPathExtension(
        stringWithFormat("%@-%ld", base, number), pathExtension(lastPathComponent(candidate)));
    candidate = stringByAppendingPathComponent(m_folder, numbered);
  }
  return candidate;
}

void TakenFileNames::take(std::string_view name) {
  m_keys.insert(foldedKey(name));
}

bool TakenFileNames::isTaken(std::string_view name) const {
  return m_keys.count(foldedKey(name)) != 0;
}

}  // namespace lumetra
