#pragma once

#include "platform/foundation/NSURL.h"

namespace platform {

// What a server answered, apart from the body: the base of every protocol's answer.
class NSURLResponse {
 public:
  explicit NSURLResponse(NSURL url) : m_url(std::move(url)) {}
  virtual ~NSURLResponse() = default;

  // The address that answered: the last one when the request was redirected.
  const NSURL& URL() const { return m_url; }

 private:
  NSURL m_url;
};

}  // namespace platform
