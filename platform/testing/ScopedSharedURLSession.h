#pragma once

#include <memory>

#include "platform/foundation/NSURLSession.h"

namespace platform::testing {

// Makes a session of the test's configuration the shared session for its lifetime, then puts the
// previous one back. With routes to a loopback server and its authority trusted, code that requests
// the product's own addresses reaches the test's server, certificates still verified.
class ScopedSharedURLSession {
 public:
  explicit ScopedSharedURLSession(NSURLSessionConfiguration configuration)
      : m_previous(NSURLSession::setSharedSession(
            NSURLSession::sessionWithConfiguration(std::move(configuration)))) {}
  ~ScopedSharedURLSession() { NSURLSession::setSharedSession(std::move(m_previous)); }
  ScopedSharedURLSession(const ScopedSharedURLSession&) = delete;
  ScopedSharedURLSession& operator=(const ScopedSharedURLSession&) = delete;

 private:
  std::shared_ptr<NSURLSession> m_previous;
};

}  // namespace platform::testing
