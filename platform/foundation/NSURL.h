#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

// A URL: either a file URL, which keeps its path as given (bytes, not necessarily UTF-8), or an
// absolute URL of any scheme, kept as its text. Immutable; share it by value.
class NSURL {
 public:
  // A file URL for an absolute path. A relative path is taken from the current directory.
  static NSURL fileURLWithPath(const std::string& path);
  // Parses an absolute URL ("scheme:..."); "file://" URLs become file URLs with their path
  // percent-decoded. Nothing for text that is not an absolute URL.
  [[nodiscard]] static std::optional<NSURL> URLWithString(const std::string& text);

  bool isFileURL() const { return m_isFile; }
  // The scheme in lower case ("file", "https", "lumetra").
  const std::string& scheme() const { return m_scheme; }
  // The path: for a file URL the file system path; for others the percent-decoded path part.
  const std::string& path() const { return m_path; }
  // The URL as text; a file URL percent-encodes its path.
  std::string absoluteString() const;
  // The last component of the path, "/" for the root, empty for an empty path.
  std::string lastPathComponent() const;
  // The extension of the last path component without the dot; empty when it has none.
  std::string pathExtension() const;
  NSURL URLByAppendingPathComponent(const std::string& component) const;
  NSURL URLByDeletingLastPathComponent() const;

  bool operator==(const NSURL& other) const {
    return m_isFile == other.m_isFile && m_scheme == other.m_scheme && m_text == other.m_text &&
           m_path == other.m_path;
  }
  std::string description() const { return absoluteString(); }

 private:
  NSURL() = default;
  bool m_isFile = false;
  std::string m_scheme;
  std::string m_path;
  std::string m_text;  // non-file URLs: the whole text as given
};

}  // namespace platform
