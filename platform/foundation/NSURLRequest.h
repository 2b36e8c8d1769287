#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/NSURL.h"

namespace platform {

// Seconds, as requests count their timeouts.
using NSTimeInterval = double;

// How a request may use stored answers. The session keeps no store, so every request is answered
// by the server, which is what each of these allows.
enum NSURLRequestCachePolicy : uint64_t {
  NSURLRequestUseProtocolCachePolicy = 0,
  NSURLRequestReloadIgnoringLocalCacheData = 1,
  NSURLRequestReturnCacheDataElseLoad = 2,
};

// A GET of one address. Immutable; share it by value.
class NSURLRequest {
 public:
  // The default timeout of a request made from a URL alone.
  static constexpr NSTimeInterval kDefaultTimeoutInterval = 60;

  explicit NSURLRequest(NSURL url,
                        NSURLRequestCachePolicy cachePolicy = NSURLRequestUseProtocolCachePolicy,
                        NSTimeInterval timeoutInterval = kDefaultTimeoutInterval)
      : m_url(std::move(url)), m_cachePolicy(cachePolicy), m_timeoutInterval(timeoutInterval) {}

  static NSURLRequest requestWithURL(NSURL url,
                                     NSURLRequestCachePolicy cachePolicy,
                                     NSTimeInterval timeoutInterval) {
    return NSURLRequest(std::move(url), cachePolicy, timeoutInterval);
  }
  // The request with a different bound on the body it accepts; see maximumResponseLength.
  NSURLRequest withMaximumResponseLength(uint64_t length) const {
    NSURLRequest request = *this;
    request.m_maximumResponseLength = length;
    return request;
  }
  // The request allowing https alone, for itself and for every redirection it follows: an address
  // that leads to plain http fails the task before anything is sent there.
  NSURLRequest withHTTPSOnly() const {
    NSURLRequest request = *this;
    request.m_httpsOnly = true;
    return request;
  }

  const NSURL& URL() const { return m_url; }
  NSURLRequestCachePolicy cachePolicy() const { return m_cachePolicy; }
  // The longest the whole transfer may take, from the first connection to the last byte of the
  // body, redirections included.
  NSTimeInterval timeoutInterval() const { return m_timeoutInterval; }
  // The longest body, in bytes, that the request accepts; a longer one fails the task rather than
  // fill memory. Nothing means the session's own bound.
  const std::optional<uint64_t>& maximumResponseLength() const { return m_maximumResponseLength; }
  bool httpsOnly() const { return m_httpsOnly; }

 private:
  NSURL m_url;
  NSURLRequestCachePolicy m_cachePolicy;
  NSTimeInterval m_timeoutInterval;
  std::optional<uint64_t> m_maximumResponseLength;
  bool m_httpsOnly = false;
};

}  // namespace platform
