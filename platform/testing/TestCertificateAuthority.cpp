/*
 * Drives the openssl command line to create a short-lived root certificate and then server
 * certificates signed by it. make must succeed first, because issue reads the authority's key and
 * certificate from the folder made there. Files are returned as paths into that folder, so an
 * identity is usable only while the authority object lives.
 */
#include "platform/testing/TestCertificateAuthority.h"

#include <cctype>

#include "platform/testing/ChildProcess.h"

namespace platform::testing {

namespace {
// Elliptic-curve keys: made in milliseconds, where RSA keys take a good part of a second.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

bool isNumericAddress(const std::string& name) {
  for (char c : name) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
      return false;
  }
  return !name.empty();
}
}  // namespace

std::unique_ptr<TestCertificateAuthority> TestCertificateAuthority::make() {
  std::optional<std::string> openssl = ChildProcess::findProgram("openssl");
  if (!openssl)
    return nullptr;
  // The constructor is private, so make_unique could not call it.
  std::unique_ptr<TestCertificateAuthority> authority(new TestCertificateAuthority(*openssl));
  std::vector<std::string> arguments = {"req",     "-x509",
                                        "-days",   "2",
                                        "-subj",   "/CN=Lumetra Test Authority",
                                        "-keyout", authority->m_folder.file("authority.key"),
                                        "-out",    authority->certificateFile(),
                                        "-addext", "basicConstraints=critical,CA:TRUE",
                                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
  // Inserted at position 1, because "req" has to stay the first argument.
  arguments.insert(arguments.begin() + 1, kNewKey.begin(), kNewKey.end());
  if (ChildProcess::run(authority->m_openssl, arguments).exitStatus != 0)
    return nullptr;
  return authority;
}

// Needs at least one name, since the first also becomes the subject's common name.
TLSIdentity TestCertificateAuthority::issue(const std::vector<std::string>& names) {
  // The counter gives each call its own files, server-1 and then server-2, so earlier identities
  // are not overwritten. A failed call uses up its number too.
  const std::string stem = m_folder.file("server-" + std::to_string(++m_issued));
  std::string alternativeNames = "subjectAltName=";
  for (const std::string& name : names) {
    if (&name != &names.front())
      alternativeNames += ",";
    alternativeNames += (isNumericAddress(name) ? "IP:" : "DNS:") + name;
  }
  // With -CA and -CAkey the certificate is signed by the authority instead of by its own new key.
  std::vector<std::string> arguments = {"req",     "-x509",
                                        "-days",   "2",
                                        "-subj",   "/CN=" + names.front(),
                                        "-CA",     certificateFile(),
                                        "-CAkey",  m_folder.file("authority.key"),
                                        "-keyout", stem + ".key",
                                        "-out",    stem + ".pem",
                                        "-addext", alternativeNames,
                                        "-addext", "basicConstraints=critical,CA:FALSE",
                                        "-addext", "extendedKeyUsage=serverAuth"};
  arguments.insert(arguments.begin() + 1, kNewKey.begin(), kNewKey.end());
  if (ChildProcess::run(m_openssl, arguments).exitStatus != 0)
    return {};
  return {stem + ".pem", stem + ".key"};
}

}  // namespace platform::testing
