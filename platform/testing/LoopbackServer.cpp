/*
 * Runs a small HTTP server in a Python child process and hears from it through one pipe. start
 * passes the answers as JSON on the command line, and the script's first output line is its port;
 * after that it writes one line for each request, before answering it. readSome moves bytes from
 * the pipe to m_unread, takeLine cuts whole lines from there, and waitForRequests decodes them
 * into m_requests. start must take the port line first, or it would be read as a request.
 */
#include "platform/testing/LoopbackServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>

#include "platform/foundation/NSString+PercentEncoding.h"
#include "platform/testing/Python.h"

namespace platform::testing {

namespace {

// argv[1]: the answers as JSON; argv[2], argv[3]: certificate and key files, for https.
// Prints the port, then for each request its method, target and header fields, percent-encoded and
// separated by tabs, on one line.
constexpr const char* kServer = R"PY(
import http.server, json, socket, ssl, sys, urllib.parse

answers = json.loads(sys.argv[1])
quote = lambda text: urllib.parse.quote(text, safe="")

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self):
        fields = [self.command, self.path]
        for name, value in self.headers.items():
            fields += [name, value]
        sys.stdout.write("\t".join(quote(field) for field in fields) + "\n")
        sys.stdout.flush()
        rule = answers.get(urllib.parse.urlsplit(self.path).path, {})
        if rule.get("silent"):
            while self.connection.recv(4096):
                pass
            return
        body = rule.get("body", "").encode("latin-1")
        filler = rule.get("filler", 0)
        self.send_response(rule.get("status", 200))
        for name, value in rule.get("headers", []):
            self.send_header(name, value)
        for index in range((rule.get("headerFiller", 0) + 999) // 1000):
            self.send_header("X-Filler-%d" % index, "v" * 990)
        if rule.get("declareLength", True):
            self.send_header("Content-Length", str(len(body) + filler))
        self.end_headers()
        try:
            self.wfile.write(body)
            piece = b"x" * 65536
            while filler > 0:
                self.wfile.write(piece[:filler])
                filler -= min(filler, len(piece))
        except OSError:
            pass  # the client stopped reading

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = answer

class Server(http.server.HTTPServer):
    request_queue_size = 256  # connections wait their turn in arrival order, none turned away
    def handle_error(self, request, client_address):
        pass  # a client that hangs up is part of the tests

server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
sys.stdout.write("%d\n" % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
)PY";

// Each byte becomes the character of the same number, so that any bytes (a picture's) arrive as
// they are: the server turns them back with latin-1, as HTTP writes header fields.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json(const std::map<std::string, LoopbackServer::Answer>& answers) {
  std::string out = "{";
  for (const auto& [path, answer] : answers) {
    // Only the opening brace is there before the first entry, which therefore gets no comma.
    if (out.size() > 1)
      out += ",";
    out += json(path) + ":{\"status\":" + std::to_string(answer.status) +
           ",\"body\":" + json(answer.body) + ",\"filler\":" + std::to_string(answer.filler) +
           ",\"headerFiller\":" + std::to_string(answer.headerFiller) +
           ",\"declareLength\":" + (answer.declareLength ? "true" : "false") +
           ",\"silent\":" + (answer.silent ? "true" : "false") + ",\"headers\":[";
    // The first header is known by its address, which works because the loop binds references into
    // the vector. Pairs in an array, unlike the keys of an object, keep their order and may repeat
    // a name: [["A","1"],["A","2"]].
    for (const auto& [name, value] : answer.headers)
      out += std::string(&name == &answer.headers.front().first ? "" : ",") + "[" + json(name) +
             "," + json(value) + "]";
    out += "]}";
  }
  return out + "}";
}

// Keeps empty parts: "a", two separators and "b" give "a", "" and "b". A header with an empty
// value thus keeps its place, and the names and values after it stay paired.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(separator, start);
    // For the last part `end` is npos, and the difference is still larger than what remains, so
    // substr takes the rest of the line.
    parts.push_back(line.substr(start, end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

}  // namespace

std::optional<std::string> LoopbackServer::Request::header(const std::string& name) const {
  // Field names compare without regard to case, as HTTP has it; of repeated fields the first one
  // received is answered.
  for (const auto& [field, value] : headers) {
    if (::strcasecmp(field.c_str(), name.c_str()) == 0)
      return value;
  }
  return std::nullopt;
}

std::unique_ptr<LoopbackServer> LoopbackServer::start(std::map<std::string, Answer> answers,
                                                      std::optional<TLSIdentity> identity) {
  int ends[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
  // write end would hold the pipe open after the server is gone.
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return nullptr;
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  std::vector<std::string> arguments = {json(answers)};
  // The script serves https when it finds these two further arguments, the certificate before the
  // key.
  if (identity) {
    arguments.push_back(identity->certificateFile);
    arguments.push_back(identity->keyFile);
  }
  std::optional<ChildProcess> process = spawnPython(kServer, arguments, {-1, writeEnd.get(), -1});
  if (!process)
    return nullptr;
  // With this process's own write end open, the pipe would never report its end, and a server that
  // died at once would cost the full wait below.
  static_cast<void>(writeEnd.close());
  std::unique_ptr<LoopbackServer> server(
      new LoopbackServer(std::move(*process), std::move(readEnd), identity.has_value()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<std::string> port;
  // Looks for a whole line before reading more, since one read may bring only part of it: "80" and
  // then "80\n" make port 8080. The deadline covers all the reads together.
  while (!(port = server->takeLine()) && server->readSome(deadline)) {
  }
  if (!port || port->empty())
    return nullptr;
  server->m_port = static_cast<uint16_t>(std::stoi(*port));
  return server;
}

std::string LoopbackServer::url(const std::string& target) const {
  // The target is appended as it is, so it has to bring its own leading slash.
  return std::string(m_secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) +
         target;
}

std::vector<LoopbackServer::Request> LoopbackServer::waitForRequests(
    size_t count,
    std::chrono::milliseconds timeout) {
  // One fixed deadline for all the reads, so a trickle of requests cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Takes in every complete line at hand before counting, so the answer can hold more than
    // `count` requests.
    while (std::optional<std::string> line = takeLine()) {
      std::vector<std::string> fields = split(*line, '\t');
      // Decoded only after the split: a tab inside a field travels as %09 and does not separate. A
      // field that cannot be decoded is kept as it came.
      for (std::string& field : fields)
        field = stringByRemovingPercentEncoding(field).value_or(field);
      Request request;
      request.method = fields.at(0);
      request.target = fields.at(1);
      // Names and values alternate after the method and target: six fields give the pairs 2-3 and
      // 4-5.
      for (size_t i = 2; i + 1 < fields.size(); i += 2)
        request.headers.emplace_back(fields[i], fields[i + 1]);
      m_requests.push_back(std::move(request));
    }
    // `count` includes requests returned by earlier calls: after two, waiting for one more means
    // asking for 3. On timeout, or when the server's output ends, the list comes back shorter than
    // asked.
    if (m_requests.size() >= count || !readSome(deadline))
      return m_requests;
  }
}

bool LoopbackServer::readSome(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Less than a millisecond left rounds down to 0 and counts as expired.
  if (left.count() <= 0)
    return false;
  pollfd ready{m_output.get(), POLLIN, 0};
  int result;
  do {
    result = ::poll(&ready, 1, static_cast<int>(left.count()));
  } while (result < 0 && errno == EINTR);
  if (result <= 0)
    return false;
  char buffer[4096];
  const ssize_t length = ::read(m_output.get(), buffer, sizeof buffer);
  // Zero is the end of the pipe: the server has closed its output and no further line can come.
  if (length <= 0)
    return false;
  m_unread.append(buffer, static_cast<size_t>(length));
  // True means that bytes arrived, not that a line is complete; the caller asks takeLine.
  return true;
}

std::optional<std::string> LoopbackServer::takeLine() {
  const size_t end = m_unread.find('\n');
  if (end == std::string::npos)
    return std::nullopt;
  std::string line = m_unread.substr(0, end);
  // Removes the newline too and leaves the start of an unfinished line for the next read to
  // complete.
  m_unread.erase(0, end + 1);
  return line;
}

}  // namespace platform::testing
