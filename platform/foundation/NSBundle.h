#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class StringTable;

// A program's bundle: its identifier and its resources. String tables live under the resource
// folder as strings/<localization>/<table>.po, gettext catalog sources keyed by the English key;
// a bundle's default table is the one named after its identifier. Localizations are named as the
// platform names them: "en", "fr", "de", "es", "ja", "zh-Hans", "zh-HK".
//
// Safe from any thread. Parsed tables are cached per bundle, table and localization.
class NSBundle {
 public:
  static constexpr const char* kDevelopmentLocalization = "en";

  explicit NSBundle(std::string bundleIdentifier, std::string resourceDirectory = defaultResourceDirectory());

  // The running program's bundle. A program names it at start (setMainBundle); until then it is
  // named after the program's file name.
  static std::shared_ptr<NSBundle> mainBundle();
  // Makes `bundle` the main bundle and answers the one it replaces, so tests can put it back.
  static std::shared_ptr<NSBundle> setMainBundle(std::shared_ptr<NSBundle> bundle);
  // The environment's LUMETRA_RESOURCE_DIR when it is an absolute path, else
  // resourceDirectoryBesideExecutable(), worked out once per process.
  static std::string defaultResourceDirectory();
  // Where the running program's resources are, relative to its executable as the install layout
  // places them: <prefix>/bin/X finds <prefix>/share/lumetra, wherever the prefix has been moved.
  // Empty (and logged) when the executable cannot be found.
  static std::string resourceDirectoryBesideExecutable();

  const std::string& bundleIdentifier() const { return m_bundleIdentifier; }
  const std::string& resourceDirectory() const { return m_resourceDirectory; }
  // The app groups the program belongs to, declared by the program at start: only their
  // containers are handed out.
  std::vector<std::string> applicationGroupIdentifiers() const;
  void setApplicationGroupIdentifiers(std::vector<std::string> identifiers);
  // Why the program adds to the photo library, in the user's language, as the program declares it
  // at start; the question for access shows it. Empty when it declares none.
  std::string photoLibraryAddUsageDescription() const;
  void setPhotoLibraryAddUsageDescription(std::string description);
  // The name people know the program by, and the desktop's icon for it, as its desktop entry
  // shows them: the program declares them at start. The name is translated through the "Desktop"
  // table, the entries' own; without a declared name it is the last part of the identifier.
  std::string localizedDisplayName() const;
  std::string iconName() const;
  void setDisplayName(std::string name, std::string iconName);

  // The text for `key` in `table` (the default table when `table` is empty) of the first of the
  // preferred localizations, then the development localization, that has that table. When the
  // table does not hold the key: `value`, or the key itself when `value` is empty. A table that
  // cannot be parsed is logged once and counts as absent.
  std::string localizedStringForKey(const std::string& key, const std::string& value,
                                    const std::string& table) const;

  // The localizations the bundle ships, sorted.
  std::vector<std::string> localizations() const;
  // The shipped localizations that the user's preferred languages (NSLocale) ask for, best first;
  // the development localization when none of them matches.
  std::vector<std::string> preferredLocalizations() const;
  // Matches `preferences` ("zh_TW", "de_AT", "zh-Hant", "pt_BR") against `localizations`, in order
  // of preference: a language with its region first, then the language alone; traditional Chinese
  // (Hant, TW, HK, MO) takes zh-HK and simplified Chinese (Hans, CN, SG, plain zh) takes zh-Hans.
  // Empty when nothing matches.
  static std::vector<std::string> preferredLocalizationsFromArray(const std::vector<std::string>& localizations,
                                                                  const std::vector<std::string>& preferences);

 private:
  std::shared_ptr<const StringTable> table(const std::string& name, const std::string& localization) const;

  const std::string m_bundleIdentifier;
  const std::string m_resourceDirectory;
  mutable std::mutex m_lock;
  // Guarded by m_lock, like the three below. A null table stands for a table that is missing or
  // broken.
  mutable std::map<std::pair<std::string, std::string>, std::shared_ptr<const StringTable>> m_tables;
  mutable std::unique_ptr<std::vector<std::string>> m_localizations;
  std::vector<std::string> m_applicationGroupIdentifiers;
  std::string m_photoLibraryAddUsageDescription;
  std::string m_displayName;
  std::string m_iconName;
};

}  // namespace platform
