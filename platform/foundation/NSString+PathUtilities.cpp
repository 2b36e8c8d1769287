/*
 * Splits and joins slash-separated paths purely as text, without consulting the file system. Each
 * function first drops trailing slashes from its path argument, so "/a/b/" acts like "/a/b".
 * Reading or deleting an extension goes through one shared dot search, so both agree on where it
 * starts.
 */
#include "platform/foundation/NSString+PathUtilities.h"

namespace platform {

namespace {

std::string_view withoutTrailingSlashes(std::string_view path) {
  // Stopping at one character keeps the root: "///" becomes "/", not empty text.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

// Where the extension's dot is in the last component of `path`, or npos when it has none.
size_t extensionDot(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // A dot before the name belongs to a directory: in "/a.b/c" the dot is at 2 and the name starts
  // at 5.
  if (dot == std::string_view::npos || dot <= nameStart || dot + 1 == path.size())
    return std::string_view::npos;
  return dot;
}

}  // namespace

std::string lastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  if (path == "/")
    return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
  const size_t dot = extensionDot(path);
  // Trimming cuts only the end, so the index still fits; without it "a.txt/" would give "txt/".
  return dot == std::string_view::npos ? std::string() : std::string(withoutTrailingSlashes(path).substr(dot + 1));
}

std::string stringByDeletingPathExtension(std::string_view path) {
  const size_t dot = extensionDot(path);
  path = withoutTrailingSlashes(path);
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
  std::string out(withoutTrailingSlashes(path));
  if (!extension.empty()) {
    out += '.';
    out += extension;
  }
  return out;
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
  std::string out(withoutTrailingSlashes(path));
  // The root already ends in a slash, and an empty path must not make the component absolute.
  if (!out.empty() && out.back() != '/')
    out += '/';
  while (!component.empty() && component.front() == '/')
    component.remove_prefix(1);
  out += component;
  return out;
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return "";
  if (slash == 0)
    return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace platform
