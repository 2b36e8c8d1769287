#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/NSURLRequest.h"

namespace platform {

// How a session connects. The defaults are what a program wants: the system's trusted
// certificates, a proxy from the environment, names resolved as usual.
struct NSURLSessionConfiguration {
  // Sends the connections for one host name to another address, while certificates are still
  // checked against the host name. A configuration with routes uses no proxy: the route says
  // where to connect.
  struct HostRoute {
    std::string host;
    std::string address;  // a numeric address, such as "127.0.0.1"
    uint16_t port = 0;
  };

  static NSURLSessionConfiguration defaultSessionConfiguration() { return {}; }

  // The longest body a request accepts unless it says otherwise: generous for a shared picture,
  // and still far from exhausting memory.
  uint64_t maximumResponseLength = 256ull << 20;
  // How long a transfer may go on receiving nothing, from the first connection on (a connection
  // or a secure handshake that does not come about, a server that stops sending), before it fails
  // as timed out; the request's own timeout still bounds the whole. Whole seconds once connected,
  // at least one.
  NSTimeInterval timeoutIntervalForRequest = 30;
  // How many redirections a request follows before it fails.
  int maximumRedirects = 8;
  std::vector<HostRoute> hostRoutes;
  // A file of certificates (PEM) to trust instead of the system's own; empty for the system's.
  std::string trustedCertificatesFile;
};

}  // namespace platform
