#pragma once

#include <memory>
#include <utility>

#include "platform/foundation/NSFileManager.h"

namespace platform::testing {

// Makes a file manager of the test's choosing the default manager for its lifetime, then puts
// the previous one back.
class ScopedFileManager {
 public:
  explicit ScopedFileManager(std::shared_ptr<NSFileManager> manager)
      : m_previous(NSFileManager::setDefaultManager(std::move(manager))) {}
  ~ScopedFileManager() { NSFileManager::setDefaultManager(std::move(m_previous)); }
  ScopedFileManager(const ScopedFileManager&) = delete;
  ScopedFileManager& operator=(const ScopedFileManager&) = delete;

 private:
  std::shared_ptr<NSFileManager> m_previous;
};

}  // namespace platform::testing
