#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/FileDescriptor.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TestCertificateAuthority.h"

namespace platform::testing {

// An HTTP server on 127.0.0.1, or an https one with a given certificate, in a child process that
// ends with this object. It takes one connection at a time, in the order they arrive, and answers
// each request by its path; it records every request it reads, before it answers.
class LoopbackServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    // Adds this many bytes of "x" after the body, sent in pieces as a large download is.
    uint64_t filler = 0;
    // Without a Content-Length the body ends when the connection closes.
    bool declareLength = true;
    std::vector<std::pair<std::string, std::string>> headers;
    // Adds made-up header fields of about this many bytes in all.
    uint64_t headerFiller = 0;
    // Reads and records the request, then sends nothing until the client goes away.
    bool silent = false;

    static Answer of(int status, std::string body) {
      Answer answer;
      answer.status = status;
      answer.body = std::move(body);
      return answer;
    }
  };
  struct Request {
    std::string method;
    std::string target;  // the path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    // The first field named `name`, without regard to letter case.
    std::optional<std::string> header(const std::string& name) const;
  };

  // Nothing when there is no python3 or the server does not come up, so that a test can skip.
  // A path missing from `answers` is answered 200 with an empty body.
  static std::unique_ptr<LoopbackServer> start(std::map<std::string, Answer> answers = {},
                                               std::optional<TLSIdentity> identity = std::nullopt);

  uint16_t port() const { return m_port; }
  // "http://127.0.0.1:<port><target>", or https when the server has a certificate.
  std::string url(const std::string& target) const;

  // The requests read so far, in arrival order, once at least `count` have arrived or `timeout`
  // has passed.
  std::vector<Request> waitForRequests(
      size_t count,
      std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  LoopbackServer(ChildProcess process, FileDescriptor output, bool secure)
      : m_process(std::move(process)), m_output(std::move(output)), m_secure(secure) {}
  // Reads what the server wrote, waiting until `deadline` at most; false when nothing more comes.
  bool readSome(std::chrono::steady_clock::time_point deadline);
  std::optional<std::string> takeLine();

  ChildProcess m_process;
  FileDescriptor m_output;  // the server's standard output: its port, then one line per request
  bool m_secure;
  uint16_t m_port = 0;
  std::string m_unread;
  std::vector<Request> m_requests;
};

}  // namespace platform::testing
