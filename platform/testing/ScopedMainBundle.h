#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSBundle.h"

namespace platform::testing {

// Makes a bundle of the test's choosing the main bundle for its lifetime, then puts the previous
// one back.
class ScopedMainBundle {
 public:
  ScopedMainBundle(std::string bundleIdentifier, std::string resourceDirectory)
      : m_previous(NSBundle::setMainBundle(
            std::make_shared<NSBundle>(std::move(bundleIdentifier), std::move(resourceDirectory)))) {}
  ~ScopedMainBundle() { NSBundle::setMainBundle(std::move(m_previous)); }
  ScopedMainBundle(const ScopedMainBundle&) = delete;
  ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;

 private:
  std::shared_ptr<NSBundle> m_previous;
};

}  // namespace platform::testing
