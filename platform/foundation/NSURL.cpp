/*
 * Builds and takes apart URLs kept in two forms: a file URL stores only a decoded path and writes
 * its text on demand, while any other URL stores its text beside a decoded path, and both must
 * change together. File URLs, parsed or derived, all go through fileURLWithPath, which makes the
 * path absolute and collapses slashes, so equality compares one spelling. It leaves "." and ".."
 * components in place.
 */
#include "platform/foundation/NSURL.h"

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/NSString+PercentEncoding.h"

#include <unistd.h>

#include <cctype>
#include <climits>

namespace platform {

namespace {
std::string currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}
}  // namespace

NSURL NSURL::fileURLWithPath(const std::string& path) {
  NSURL url;
  url.m_isFile = true;
  url.m_scheme = "file";
  if (!path.empty() && path[0] == '/')
    url.m_path = path;
  else
    url.m_path = currentDirectory() + "/" + path;
  // "a//b" and a trailing slash name the same file as "a/b"; keep the root as "/".
  std::string cleaned;
  // With "/tmp" as current directory, "a//b/" becomes "/tmp/a/b", and an empty path becomes "/tmp"
  // itself.
  for (char c : url.m_path) {
    if (c == '/' && !cleaned.empty() && cleaned.back() == '/')
      continue;
    cleaned += c;
  }
  if (cleaned.size() > 1 && cleaned.back() == '/')
    cleaned.pop_back();
  url.m_path = cleaned;
  return url;
}

std::optional<NSURL> NSURL::URLWithString(const std::string& text) {
  const size_t colon = text.find(':');
  // The cast matters: passing a negative char to the cctype functions is undefined.
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.'))
      return std::nullopt;
    scheme += static_cast<char>(std::tolower(c));
  }
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f)
      return std::nullopt;  // spaces and control characters must be percent-encoded
  }
  std::string rest = text.substr(colon + 1);
  if (scheme == "file") {
    if (rest.rfind("//", 0) != 0)
      return std::nullopt;
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if (slash == std::string::npos || !(host.empty() || host == "localhost"))
      return std::nullopt;
    std::string path = rest.substr(slash);
    // The query is cut before decoding, so an encoded "%3F" stays part of the file name.
    path = path.substr(0, path.find_first_of("?#"));
    return fileURLWithPath(stringByRemovingPercentEncodingLeniently(path));
  }
  NSURL url;
  url.m_scheme = scheme;
  url.m_text = text;
  std::string afterScheme = rest;
  if (afterScheme.rfind("//", 0) == 0) {
    const size_t pathStart = afterScheme.find_first_of("/?#", 2);
    afterScheme = pathStart == std::string::npos ? "" : afterScheme.substr(pathStart);
  }
  url.m_path = stringByRemovingPercentEncodingLeniently(afterScheme.substr(0, afterScheme.find_first_of("?#")));
  return url;
}

std::string NSURL::absoluteString() const {
  if (!m_isFile)
    return m_text;
  return "file://" + stringByAddingPercentEncodingWithAllowedCharacters(
                         m_path, NSCharacterSet::URLPathAllowedCharacterSet());
}

std::string NSURL::lastPathComponent() const {
  return platform::lastPathComponent(m_path);
}

std::string NSURL::pathExtension() const {
  return platform::pathExtension(m_path);
}

NSURL NSURL::URLByAppendingPathComponent(const std::string& component) const {
  if (m_isFile) {
    const std::string base = m_path == "/" ? "" : m_path;
    return fileURLWithPath(base + "/" + component);
  }
  NSURL url = *this;
  std::string base = m_text.substr(0, m_text.find_first_of("?#"));
  if (base.empty() || base.back() != '/')
    base += '/';
  url.m_text = base + component;
  url.m_path = (m_path.empty() || m_path.back() != '/' ? m_path + "/" : m_path) + component;
  return url;
}

NSURL NSURL::URLByDeletingLastPathComponent() const {
  // A file URL loses the slash too, "/a/b" giving "/a", with the root as its own parent; other
  // URLs keep it, giving "/a/".
  const size_t slash = m_path.rfind('/');
  if (m_isFile)
    return fileURLWithPath(slash == 0 || slash == std::string::npos ? "/" : m_path.substr(0, slash));
  NSURL url = *this;
  url.m_path = slash == std::string::npos ? "" : m_path.substr(0, slash + 1);
  const std::string base = m_text.substr(0, m_text.find_first_of("?#"));
  const size_t textSlash = base.rfind('/');
  url.m_text = textSlash == std::string::npos ? base : base.substr(0, textSlash + 1);
  return url;
}

}  // namespace platform
