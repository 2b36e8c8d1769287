#pragma once

#include <string>
#include <string_view>

namespace platform {

// Path operations on plain text, with the platform's rules: trailing slashes do not count, the
// root stays "/", and an extension is what follows the last dot of the last component unless that
// dot starts the name (".profile" has none) or ends it ("notes." has none).

std::string lastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);
// "archive.tar.gz" → "archive.tar": only the last extension goes.
std::string stringByDeletingPathExtension(std::string_view path);
// Appends "." and `extension`; an empty extension leaves the path as it is ("notes" stays "notes").
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// "/a/b" → "/a", "/a" → "/", "b" → "".
std::string stringByDeletingLastPathComponent(std::string_view path);

}  // namespace platform
