/*
 * Resolves a program's texts from string tables on disk, following the user's language
 * preferences. localizedStringForKey gets an ordered list from preferredLocalizations, which
 * parses the preferences into tags, expands them into candidate names and matches those against
 * the folders under strings; table then loads and caches the file for a name and localization. One
 * process-wide lock guards the main bundle slot, while each bundle's own mutex guards its caches
 * and declared values. That mutex is not recursive, so a method that takes it must not be called
 * while it is held.
 */
#include "platform/foundation/NSBundle.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserPlaces.h"

namespace platform {

namespace {

std::mutex gMainBundleLock;
// Guarded by gMainBundleLock.
std::shared_ptr<NSBundle>& mainBundleSlot() {
  static NoDestructor<std::shared_ptr<NSBundle>> slot;
  return *slot;
}

struct LanguageTag {
  std::string language;
  std::string script;
  std::string region;
};

// Setting bit 0x20 folds ASCII capitals onto small letters, so one range test covers both. Empty
// text passes, so callers check the length first.
bool isAlpha(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

bool isDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Changes ASCII letters only, whatever the process locale: "hant" with (true, false) gives "Hant",
// "tw" with (true, true) gives "TW".
std::string withCase(std::string_view text, bool upperFirst, bool upperRest) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const bool upper = i == 0 ? upperFirst : upperRest;
    if (upper && out[i] >= 'a' && out[i] <= 'z')
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
    if (!upper && out[i] >= 'A' && out[i] <= 'Z')
      out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

// Reads "ll", "ll_CC", "ll-Scrp-CC", "ll_CC@modifier"; an "@hans"/"@hant" modifier names a script.
std::optional<LanguageTag> parseTag(std::string_view text) {
  LanguageTag tag;
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    // The modifier is read before the subtags, so a script subtag in the text itself overrides it.
    const std::string modifier = withCase(text.substr(at + 1), false, false);
    if (modifier == "hans" || modifier == "hant")
      tag.script = withCase(modifier, true, false);
    text = text.substr(0, at);
  }
  bool first = true;
  while (!text.empty()) {
    const size_t separator = text.find_first_of("-_");
    const std::string_view part = text.substr(0, separator);
    // At the last part the separator is npos, and npos + 1 would wrap to 0 and read the same text
    // forever.
    text = separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
    if (first) {
      // The language must come first, as two or three letters; this turns away names such as "C"
      // and "POSIX". Later parts of an unknown shape are just ignored.
      if (part.size() < 2 || part.size() > 3 || !isAlpha(part))
        return std::nullopt;
      tag.language = withCase(part, false, false);
      first = false;
    } else if (part.size() == 4 && isAlpha(part)) {
      tag.script = withCase(part, true, false);
    } else if ((part.size() == 2 && isAlpha(part)) || (part.size() == 3 && isDigits(part))) {
      tag.region = withCase(part, true, true);
    }
  }
  // Still true when nothing stood before the "@" or the text was empty.
  if (first)
    return std::nullopt;
  return tag;
}

// Localization names to try for one preference, best first.
std::vector<std::string> candidatesFor(const LanguageTag& tag) {
  std::vector<std::string> out;
  const std::string& language = tag.language;
  if (language == "zh") {
    // A stated script decides; the region counts only without one. So "zh_TW" yields zh-Hant-TW,
    // zh-TW, zh-Hant, zh-HK, zh-TW, zh. The repeated name is harmless because matching stops at
    // the first hit.
    const bool traditional = tag.script == "Hant" ||
                             (tag.script.empty() && (tag.region == "TW" || tag.region == "HK" || tag.region == "MO"));
    const std::string script = traditional ? "Hant" : "Hans";
    if (!tag.region.empty()) {
      out.push_back("zh-" + script + "-" + tag.region);
      out.push_back("zh-" + tag.region);
    }
    out.push_back("zh-" + script);
    if (traditional) {
      out.push_back("zh-HK");
      out.push_back("zh-TW");
    } else {
      out.push_back("zh-CN");
    }
  } else {
    if (!tag.script.empty() && !tag.region.empty())
      out.push_back(language + "-" + tag.script + "-" + tag.region);
    if (!tag.region.empty())
      out.push_back(language + "-" + tag.region);
    if (!tag.script.empty())
      out.push_back(language + "-" + tag.script);
  }
  out.push_back(language);
  return out;
}

// Localization names compare without regard to case or to "_" versus "-".
std::string comparable(std::string_view name) {
  std::string out = withCase(name, false, false);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

NSBundle::NSBundle(std::string bundleIdentifier, std::string resourceDirectory)
    : m_bundleIdentifier(std::move(bundleIdentifier)), m_resourceDirectory(std::move(resourceDirectory)) {}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  std::lock_guard lock(gMainBundleLock);
  std::shared_ptr<NSBundle>& bundle = mainBundleSlot();
  // Built on first use, and again if the slot was set to null. A bundle set earlier is kept.
  if (!bundle)
    bundle = std::make_shared<NSBundle>(program_invocation_short_name);
  return bundle;
}

std::shared_ptr<NSBundle> NSBundle::setMainBundle(std::shared_ptr<NSBundle> bundle) {
  std::lock_guard lock(gMainBundleLock);
  return std::exchange(mainBundleSlot(), std::move(bundle));
}

std::string NSBundle::defaultResourceDirectory() {
  const char* value = std::getenv("LUMETRA_RESOURCE_DIR");
  // An unset, empty or relative value is passed over. The variable is read again on each call,
  // unlike the fallback below.
  if (value && value[0] == '/')
    return value;
  static const NoDestructor<std::string> besideExecutable(resourceDirectoryBesideExecutable());
  return *besideExecutable;
}

std::string NSBundle::resourceDirectoryBesideExecutable() {
  // The link names the file itself with every symbolic link resolved, so a program started
  // through a link in another bin folder still finds the prefix it was installed into.
  std::string executable(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
  // readlink cuts a long path short without an error and adds no terminator, so a result that
  // fills the buffer is treated as truncated.
  if (length <= 0 || static_cast<size_t>(length) >= executable.size()) {
    NSLog("cannot tell where this program lives (%s); its texts fall back to their keys",
          length < 0 ? std::strerror(errno) : "path too long");
    return std::string();
  }
  executable.resize(static_cast<size_t>(length));
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  // Normalizing works on the text alone, folding any ".." without touching the disk, so the folder
  // need not exist.
  return (folder / LUMETRA_RESOURCES_FROM_BINARIES).lexically_normal().string();
}

std::vector<std::string> NSBundle::applicationGroupIdentifiers() const {
  std::lock_guard lock(m_lock);
  return m_applicationGroupIdentifiers;
}

void NSBundle::setApplicationGroupIdentifiers(std::vector<std::string> identifiers) {
  std::lock_guard lock(m_lock);
  m_applicationGroupIdentifiers = std::move(identifiers);
}

std::string NSBundle::photoLibraryAddUsageDescription() const {
  std::lock_guard lock(m_lock);
  return m_photoLibraryAddUsageDescription;
}

void NSBundle::setPhotoLibraryAddUsageDescription(std::string description) {
  std::lock_guard lock(m_lock);
  m_photoLibraryAddUsageDescription = std::move(description);
}

std::string NSBundle::localizedDisplayName() const {
  std::string name;
  {
    // The name is copied in a scope of its own because localizedStringForKey takes m_lock again
    // further down; holding it across that call would deadlock.
    std::lock_guard lock(m_lock);
    name = m_displayName;
  }
  // "com.example.app" gives "app". Without a dot, rfind returns npos, and adding 1 wraps to 0,
  // which keeps the whole identifier.
  if (name.empty())
    return m_bundleIdentifier.substr(m_bundleIdentifier.rfind('.') + 1);
  return localizedStringForKey(name, "", "Desktop");
}

std::string NSBundle::iconName() const {
  std::lock_guard lock(m_lock);
  return m_iconName;
}

void NSBundle::setDisplayName(std::string name, std::string iconName) {
  std::lock_guard lock(m_lock);
  m_displayName = std::move(name);
  m_iconName = std::move(iconName);
}

std::string NSBundle::localizedStringForKey(const std::string& key,
                                            const std::string& value,
                                            const std::string& table) const {
  const std::string& name = table.empty() ? m_bundleIdentifier : table;
  std::vector<std::string> localizations = preferredLocalizations();
  // May repeat a localization already in the list; the second lookup is then answered from the
  // cache.
  localizations.push_back(kDevelopmentLocalization);
  for (const std::string& localization : localizations) {
    std::shared_ptr<const StringTable> strings = this->table(name, localization);
    if (!strings)
      continue;
    if (const std::string* text = strings->textForKey(key))
      return *text;
    // The first table that exists settles the matter, even when it lacks the key. If "fr" has the
    // table but not the key, "en" is not consulted and the caller gets `value` or the key.
    break;
  }
  return value.empty() ? key : value;
}

std::shared_ptr<const StringTable> NSBundle::table(const std::string& name, const std::string& localization) const {
  // Both names become parts of a path, so they are checked before it is built. A refused pair is
  // not cached.
  if (!UserPlaces::isPlainFileName(name) || !UserPlaces::isPlainFileName(localization))
    return nullptr;
  // Held through the load as well, so threads asking for the same table at once read the file a
  // single time.
  std::lock_guard lock(m_lock);
  const auto key = std::make_pair(name, localization);
  // The stored pointer may be null, which answers for a missing or broken table without going back
  // to the disk.
  if (auto it = m_tables.find(key); it != m_tables.end())
    return it->second;
  NSErrorPtr error;
  std::shared_ptr<const StringTable> strings =
      StringTable::load(m_resourceDirectory + "/strings/" + localization + "/" + name + ".po", &error);
  // A table a localization does not have is normal; a broken one is worth one line.
  if (!strings && !(error && error->is(NSPOSIXErrorDomain, ENOENT)))
    NSLog("string table unusable: %@", error ? error->localizedDescription() : std::string("unknown error"));
  // Failures are stored too, which keeps the log to one line per broken table. A file added later
  // is not noticed by this bundle.
  m_tables.emplace(key, strings);
  return strings;
}

std::vector<std::string> NSBundle::localizations() const {
  std::lock_guard lock(m_lock);
  // The folder is scanned once per bundle. If it cannot be opened, the empty list is kept as the
  // result.
  if (!m_localizations) {
    m_localizations = std::make_unique<std::vector<std::string>>();
    const std::string folder = m_resourceDirectory + "/strings";
    if (DIR* directory = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat info;
        // stat follows symbolic links, so a link to a folder counts as a localization.
        if (name != "." && name != ".." && stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
          m_localizations->push_back(name);
      }
      closedir(directory);
    }
    // readdir promises no order. Sorting also fixes which folder wins when two names compare
    // equal: "zh-Hant" comes before "zh_Hant".
    std::sort(m_localizations->begin(), m_localizations->end());
  }
  return *m_localizations;
}

std::vector<std::string> NSBundle::preferredLocalizations() const {
  std::vector<std::string> preferred = preferredLocalizationsFromArray(localizations(), NSLocale::preferredLanguages());
  if (preferred.empty())
    preferred.push_back(kDevelopmentLocalization);
  return preferred;
}

// With de, en and zh-HK shipped, the preferences de_AT, zh_TW, de give de, zh-HK: de-AT is absent
// so de matches, zh_TW reaches zh-HK as its fourth candidate, and the second de is dropped.
// Results keep the shipped spelling.
std::vector<std::string> NSBundle::preferredLocalizationsFromArray(const std::vector<std::string>& localizations,
                                                                   const std::vector<std::string>& preferences) {
  std::vector<std::string> out;
  for (const std::string& preference : preferences) {
    const std::optional<LanguageTag> tag = parseTag(preference);
    if (!tag)
      continue;
    for (const std::string& candidate : candidatesFor(*tag)) {
      auto match = std::find_if(localizations.begin(), localizations.end(), [&](const std::string& shipped) {
        return comparable(shipped) == comparable(candidate);
      });
      if (match != localizations.end()) {
        if (std::find(out.begin(), out.end(), *match) == out.end())
          out.push_back(*match);
        // Leaves the candidates even when the match was a duplicate, so a preference adds at most
        // one name and never falls through to a weaker one.
        break;
      }
    }
  }
  return out;
}

}  // namespace platform
