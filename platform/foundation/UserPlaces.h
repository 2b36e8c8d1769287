#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Where the platform keeps things on disk, following the XDG base directories. Every place is
// read from the environment at each call, so tests and scripts move everything by setting
// variables: XDG_DATA_HOME (default ~/.local/share), XDG_CACHE_HOME (~/.cache), XDG_CONFIG_HOME
// (~/.config), TMPDIR (/tmp) and HOME. An empty or relative value counts as unset.
//
// Places named after an identifier answer nothing for an identifier that is not one plain file
// name (empty, ".", "..", or holding "/" or NUL), so no identifier can point outside its place.
class UserPlaces {
 public:
  static std::string home();
  static std::string dataHome();
  static std::string cacheHome();
  static std::string configHome();
  static std::string temporaryRoot();

  // The photo library: <data>/Lumetra/PhotoLibrary.
  static std::string photoLibraryDirectory();
  // An app-group container: <data>/Lumetra/Group/<group identifier>.
  static std::optional<std::string> appGroupContainer(std::string_view groupIdentifier);
  // A program's own cache folder: <cache>/<bundle identifier>.
  static std::optional<std::string> cacheDirectory(std::string_view bundleIdentifier);
  // A program's standard user defaults: <config>/<bundle identifier>/<bundle identifier>.plist.
  static std::optional<std::string> userDefaultsFile(std::string_view bundleIdentifier);
  // A named defaults suite shared between programs: <config>/Lumetra/<suite>.plist.
  static std::optional<std::string> userDefaultsSuiteFile(std::string_view suiteName);
  // A program's private temporary folder: <tmp>/<bundle identifier>-<user id>. Only the place;
  // the file manager creates and checks it.
  static std::optional<std::string> privateTemporaryDirectory(std::string_view bundleIdentifier);

  static bool isPlainFileName(std::string_view name);
};

}  // namespace platform
