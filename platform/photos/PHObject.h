#pragma once

#include <string>

namespace platform {

// Anything the photo library holds, named by the identifier the library gave it. Objects are
// snapshots: they do not change when the library does.
class PHObject {
 public:
  explicit PHObject(std::string localIdentifier) : m_localIdentifier(std::move(localIdentifier)) {}
  virtual ~PHObject() = default;

  // Virtual so that an object standing in for a library object (a file acting as an asset) can
  // answer with its own identifier.
  virtual std::string localIdentifier() const { return m_localIdentifier; }

 private:
  std::string m_localIdentifier;
};

}  // namespace platform
