#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"

namespace platform {

// One string table of one localization, read from a gettext catalog source (.po): each entry's
// msgid is a key and its msgstr the text. Untranslated (empty) and fuzzy entries, the header and
// entries with a context or plural forms are not part of the table, as they would not be in a
// compiled catalog. Immutable once read; share it freely between threads.
class StringTable {
 public:
  // Parses catalog text; `fileName` names the source in errors, which read "<file>:<line>: …".
  // Nothing, with `error` set, for text that is not a well-formed catalog.
  [[nodiscard]] static std::shared_ptr<const StringTable> parse(std::string_view text,
                                                                const std::string& fileName,
                                                                NSErrorPtr* error = nullptr);
  // Reads and parses a file. A missing file is an error of code ENOENT in the POSIX domain.
  [[nodiscard]] static std::shared_ptr<const StringTable> load(const std::string& path,
                                                               NSErrorPtr* error = nullptr);

  // The text for `key`, or null when the table does not hold it.
  const std::string* textForKey(const std::string& key) const;
  const std::map<std::string, std::string>& entries() const { return m_entries; }

 private:
  std::map<std::string, std::string> m_entries;
};

}  // namespace platform
