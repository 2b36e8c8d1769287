#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/ScopedTemporaryDirectory.h"

namespace platform::testing {

// A certificate and its private key, as files, for a test's https server.
struct TLSIdentity {
  std::string certificateFile;
  std::string keyFile;
};

// A certificate authority made for one test run, with the openssl tool, in a temporary folder
// that goes with it: no key is ever kept in the source tree.
class TestCertificateAuthority {
 public:
  // Nothing when there is no openssl tool, so that a test can skip.
  static std::unique_ptr<TestCertificateAuthority> make();

  // The authority's own certificate: what a client trusts to accept what it issues.
  std::string certificateFile() const { return m_folder.file("authority.pem"); }
  // A server certificate for `names` (host names, or numeric addresses), issued by this
  // authority; an empty identity when the tool fails.
  TLSIdentity issue(const std::vector<std::string>& names);

 private:
  TestCertificateAuthority(std::string openssl) : m_openssl(std::move(openssl)) {}

  const std::string m_openssl;
  ScopedTemporaryDirectory m_folder;
  int m_issued = 0;
};

}  // namespace platform::testing
