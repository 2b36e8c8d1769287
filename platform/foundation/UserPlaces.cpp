/*
 * Works out, from environment variables and the user database, the paths the platform uses for a
 * user, without creating or checking anything there. A root comes from its variable when that
 * holds an absolute path, else from a default. Named places pass their identifier through one name
 * check before it is appended to a root. The calls keep no state between them, so they can come in
 * any order.
 */
#include "platform/foundation/UserPlaces.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The folder under the data and config places that holds what programs of this platform share.
constexpr std::string_view kSharedFolder = "Lumetra";

// Testing the first character also turns down an empty value, which starts with its terminating
// NUL. The text is copied because a later change to the environment may overwrite what getenv
// returned.
std::optional<std::string> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/')
    return std::nullopt;
  return std::string(value);
}

// Puts one slash between the parts: "/data//" and "x" give "/data/x", while "/" is kept whole and
// gives "/x". With an empty component it only strips trailing slashes, which is how callers tidy a
// variable's value.
std::string join(std::string base, std::string_view component) {
  while (base.size() > 1 && base.back() == '/')
    base.pop_back();
  if (component.empty())
    return base;
  if (base != "/")
    base += '/';
  base += component;
  return base;
}

std::string placeOr(const char* variable, std::string_view defaultUnderHome) {
  if (std::optional<std::string> value = absoluteVariable(variable))
    return join(*value, "");
  return join(UserPlaces::home(), defaultUnderHome);
}

}  // namespace

std::string UserPlaces::home() {
  if (std::optional<std::string> value = absoluteVariable("HOME"))
    return join(*value, "");
  // sysconf gives -1 when there is no fixed limit, hence the fallback size. The entry's strings
  // lie in buffer, so the folder has to be copied out before buffer goes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A zero result with found still null means the user has no entry; that, an error or a relative
  // folder all end in "/".
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/";
}

std::string UserPlaces::dataHome() {
  return placeOr("XDG_DATA_HOME", ".local/share");
}

std::string UserPlaces::cacheHome() {
  return placeOr("XDG_CACHE_HOME", ".cache");
}

std::string UserPlaces::configHome() {
  return placeOr("XDG_CONFIG_HOME", ".config");
}

std::string UserPlaces::temporaryRoot() {
  std::optional<std::string> value = absoluteVariable("TMPDIR");
  return value ? join(*value, "") : "/tmp";
}

std::string UserPlaces::photoLibraryDirectory() {
  return join(join(dataHome(), kSharedFolder), "PhotoLibrary");
}

std::optional<std::string> UserPlaces::appGroupContainer(std::string_view groupIdentifier) {
  if (!isPlainFileName(groupIdentifier))
    return std::nullopt;
  return join(join(join(dataHome(), kSharedFolder), "Group"), groupIdentifier);
}

std::optional<std::string> UserPlaces::cacheDirectory(std::string_view bundleIdentifier) {
  if (!isPlainFileName(bundleIdentifier))
    return std::nullopt;
  return join(cacheHome(), bundleIdentifier);
}

std::optional<std::string> UserPlaces::userDefaultsFile(std::string_view bundleIdentifier) {
  if (!isPlainFileName(bundleIdentifier))
    return std::nullopt;
  return join(join(configHome(), bundleIdentifier), std::string(bundleIdentifier) + ".plist");
}

std::optional<std::string> UserPlaces::userDefaultsSuiteFile(std::string_view suiteName) {
  if (!isPlainFileName(suiteName))
    return std::nullopt;
  return join(join(configHome(), kSharedFolder), std::string(suiteName) + ".plist");
}

std::optional<std::string> UserPlaces::privateTemporaryDirectory(std::string_view bundleIdentifier) {
  if (!isPlainFileName(bundleIdentifier))
    return std::nullopt;
  // The user id keeps users of one /tmp apart: "org.a" run by user 1000 gives /tmp/org.a-1000.
  return join(temporaryRoot(), std::string(bundleIdentifier) + "-" + std::to_string(geteuid()));
}

// An empty name has to fail because join would then return the parent place itself, and a NUL
// because system calls would end the path there. A name such as "..a" passes.
bool UserPlaces::isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace platform
