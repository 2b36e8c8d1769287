#include "platform/foundation/URLSessionWorker.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/base/Check.h"
#include "platform/base/PosixFile.h"
#include "platform/dispatch/DedicatedThread.h"
#include "platform/foundation/ItemLock.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURLSessionTask.h"

namespace platform {

namespace {

// Only these are fetched, whether asked for or reached by a redirection: an address from outside
// must never make a transfer read a local file or speak another protocol.
constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kSecureProtocols = "https";
// How long the thread sleeps when nothing at all happens; any event wakes it sooner.
constexpr int kIdleWaitMilliseconds = 60'000;
// The most header bytes one transfer keeps, redirections included: far beyond any real answer,
// and a server that sends fields without end cannot fill memory through them.
constexpr size_t kMaximumHeaderBytes = 256 << 10;

void initializeLibraryOnce() {
  static std::once_flag once;
  // Never cleaned up: the library lives as long as the process, like the shared session. The TLS
  // library would otherwise tear itself down when the process exits, under a worker thread that
  // may still be finishing a transfer; asking it first, before the transfer library does, keeps it.
  std::call_once(once, [] {
    LX_CHECK(OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1);
    LX_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
  });
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// One task's transfer while it runs, owned by the worker's thread.
struct Transfer {
  std::shared_ptr<NSURLSessionTask> task;
  std::unique_ptr<CURL, EasyCleanup> easy;
  std::unique_ptr<curl_slist, ListCleanup> routes;
  uint64_t maximumLength = 0;
  uint64_t received = 0;
  bool tooLong = false;
  bool headersTooLong = false;
  int fileError = 0;  // why the body could not be written to the file
  long timeoutMilliseconds = 0;  // the whole transfer's
  long stallSeconds = 0;         // receiving nothing for this long ends the transfer
  size_t headerBytes = 0;
  Bytes body;                    // a body kept in memory
  std::optional<ItemLock> file;  // a body written to a file, which goes with the transfer
  NSHTTPURLResponse::HeaderFields headers;
  char errorDetail[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // Whatever happened, the file goes: a completion that wanted it has moved it away already.
  ~Transfer() { discardFile(); }
  // What a transfer that failed wrote goes before its completion runs.
  void discardFile() {
    if (file)
      ::unlink(file->path().c_str());
    file.reset();
  }

  static size_t receiveBody(char* data, size_t size, size_t count, void* context) {
    Transfer& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    if (length > transfer.maximumLength - transfer.received) {
      transfer.tooLong = true;
      return 0;  // ends the transfer
    }
    if (transfer.file) {
      transfer.fileError = PosixFile::writeAll(transfer.file->fileDescriptor(), data, length);
      if (transfer.fileError)
        return 0;  // ends the transfer
    } else {
      transfer.body.insert(transfer.body.end(), data, data + length);
    }
    transfer.received += length;
    return length;
  }

  static size_t receiveHeader(char* data, size_t size, size_t count, void* context) {
    Transfer& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    transfer.headerBytes += line.size();
    if (transfer.headerBytes > kMaximumHeaderBytes) {
      transfer.headersTooLong = true;
      return 0;  // ends the transfer
    }
    // Each answer (an interim one, a redirection) starts with its status line: only the last
    // answer's fields are kept.
    if (line.rfind("HTTP/", 0) == 0) {
      transfer.headers.clear();
      return line.size();
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return line.size();
    const std::string name(trimmed(line.substr(0, colon)));
    const std::string_view value = trimmed(line.substr(colon + 1));
    auto [field, inserted] = transfer.headers.try_emplace(name, value);
    if (!inserted)
      field->second.append(", ").append(value);
    return line.size();
  }
};

NSErrorPtr transferError(int64_t code,
                         const std::string& url,
                         std::string_view description,
                         std::string_view detail = {}) {
  NSError::UserInfo info{{std::string(NSURLErrorFailingURLStringErrorKey), url}};
  if (!detail.empty())
    info.emplace(std::string(NSLocalizedFailureReasonErrorKey), std::string(detail));
  return NSError::make(NSURLErrorDomain, code, std::string(description) + ": " + url,
                       std::move(info));
}

// What each failure of the library means to a caller.
struct FailureMeaning {
  CURLcode result;
  NSURLErrorCode code;
  const char* description;
};
constexpr FailureMeaning kFailureMeanings[] = {
    {CURLE_FILESIZE_EXCEEDED, NSURLErrorDataLengthExceedsMaximum,
     "The answer is longer than the request accepts"},
    {CURLE_OPERATION_TIMEDOUT, NSURLErrorTimedOut, "The transfer took longer than its timeout"},
    {CURLE_UNSUPPORTED_PROTOCOL, NSURLErrorUnsupportedURL,
     "Only http and https addresses can be fetched"},
    {CURLE_URL_MALFORMAT, NSURLErrorBadURL, "The address is not a valid URL"},
    {CURLE_COULDNT_RESOLVE_HOST, NSURLErrorCannotFindHost,
     "The server's name could not be resolved"},
    {CURLE_COULDNT_CONNECT, NSURLErrorCannotConnectToHost,
     "Nothing answered at the server's address"},
    {CURLE_TOO_MANY_REDIRECTS, NSURLErrorHTTPTooManyRedirects,
     "The server redirected too many times"},
    {CURLE_PEER_FAILED_VERIFICATION, NSURLErrorServerCertificateUntrusted,
     "The server's certificate is not trusted for its name"},
    {CURLE_SSL_CONNECT_ERROR, NSURLErrorSecureConnectionFailed,
     "No secure connection could be made"},
    {CURLE_SSL_CERTPROBLEM, NSURLErrorSecureConnectionFailed, "No secure connection could be made"},
    {CURLE_SSL_CIPHER, NSURLErrorSecureConnectionFailed, "No secure connection could be made"},
    {CURLE_SSL_CACERT_BADFILE, NSURLErrorSecureConnectionFailed,
     "No secure connection could be made"},
    {CURLE_SSL_ISSUER_ERROR, NSURLErrorSecureConnectionFailed,
     "No secure connection could be made"},
    {CURLE_GOT_NOTHING, NSURLErrorNetworkConnectionLost, "The connection was lost"},
    {CURLE_RECV_ERROR, NSURLErrorNetworkConnectionLost, "The connection was lost"},
    {CURLE_SEND_ERROR, NSURLErrorNetworkConnectionLost, "The connection was lost"},
    {CURLE_PARTIAL_FILE, NSURLErrorNetworkConnectionLost, "The connection was lost"},
    {CURLE_WEIRD_SERVER_REPLY, NSURLErrorBadServerResponse, "The server's answer is not HTTP"},
};

NSErrorPtr errorForResult(CURLcode result, const Transfer& transfer, const std::string& url) {
  const std::string_view detail =
      transfer.errorDetail[0] ? transfer.errorDetail : curl_easy_strerror(result);
  // The transfer's own limits end it as a failed write.
  if (result == CURLE_WRITE_ERROR && transfer.headersTooLong)
    return transferError(NSURLErrorBadServerResponse, url,
                         "The server's answer has too many header fields", detail);
  if (result == CURLE_WRITE_ERROR && transfer.fileError)
    return transferError(NSURLErrorCannotWriteToFile, url, "The download could not be stored",
                         std::strerror(transfer.fileError));
  if (result == CURLE_WRITE_ERROR && transfer.tooLong)
    result = CURLE_FILESIZE_EXCEEDED;
  // The library tells both limits by one code; only the whole transfer's comes at its timeout.
  // Its total time starts a little after the clock of that timeout does, hence the margin.
  constexpr curl_off_t kClockMarginMilliseconds = 100;
  curl_off_t elapsedMicroseconds = 0;
  if (result == CURLE_OPERATION_TIMEDOUT &&
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_TOTAL_TIME_T, &elapsedMicroseconds) ==
          CURLE_OK &&
      elapsedMicroseconds / 1000 + kClockMarginMilliseconds < transfer.timeoutMilliseconds) {
    NSError::UserInfo info{
        {std::string(NSURLErrorFailingURLStringErrorKey), url},
        {std::string(NSLocalizedFailureReasonErrorKey), std::string(detail)},
        {std::string(kURLSessionStalledErrorKey), std::to_string(transfer.stallSeconds)}};
    return NSError::make(
        NSURLErrorDomain, NSURLErrorTimedOut,
        "The server sent nothing for " + std::to_string(transfer.stallSeconds) + " seconds: " + url,
        std::move(info));
  }
  for (const FailureMeaning& meaning : kFailureMeanings) {
    if (meaning.result == result)
      return transferError(meaning.code, url, meaning.description, detail);
  }
  return transferError(NSURLErrorUnknown, url, "The transfer failed", detail);
}

}  // namespace

namespace {
// The configuration's own certificates, else those of the TLS library's usual variable: it only
// ever replaces the trusted set, so a test or a user can trust a private authority while every
// certificate is still checked.
std::string trustedCertificatesFileFor(const NSURLSessionConfiguration& configuration) {
  if (!configuration.trustedCertificatesFile.empty())
    return configuration.trustedCertificatesFile;
  const char* file = std::getenv("SSL_CERT_FILE");
  return file ? file : "";
}
}  // namespace

URLSessionWorker::URLSessionWorker(NSURLSessionConfiguration configuration)
    : m_configuration(std::move(configuration)),
      m_trustedCertificatesFile(trustedCertificatesFileFor(m_configuration)),
      m_wakeSignal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  LX_CHECK(m_wakeSignal.isValid());
  initializeLibraryOnce();
}

void URLSessionWorker::add(std::shared_ptr<NSURLSessionTask> task) {
  std::lock_guard lock(m_mutex);
  m_added.push_back(std::move(task));
  if (!m_threadRunning)
    startThreadLocked();
  wake();
}

void URLSessionWorker::wake() const {
  const uint64_t one = 1;
  // Only a counter already at its maximum refuses this, and that one wakes the thread too.
  [[maybe_unused]] const ssize_t written = ::write(m_wakeSignal.get(), &one, sizeof one);
}

void URLSessionWorker::stopWhenIdle() {
  std::lock_guard lock(m_mutex);
  m_sessionGone = true;
  wake();
}

void URLSessionWorker::startThreadLocked() {
  m_threadRunning = true;
  DedicatedThread::start([self = shared_from_this()] { self->run(); });
}

// The thread's side: the connection pool and the transfers under way.
class TransferLoop {
 public:
  TransferLoop(const NSURLSessionConfiguration& configuration,
               const std::string& trustedCertificatesFile)
      : m_configuration(configuration),
        m_trustedCertificatesFile(trustedCertificatesFile),
        m_multi(curl_multi_init()) {
    LX_CHECK(m_multi);
  }
  ~TransferLoop() {
    LX_CHECK(m_transfers.empty());
    curl_multi_cleanup(m_multi);
  }
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  bool idle() const { return m_transfers.empty(); }

  void take(std::shared_ptr<NSURLSessionTask> task);
  void endCancelled();
  // Moves the transfers on, completes those that ended, and waits for the next event on their
  // sockets or on `wakeSignal`.
  void step(int wakeSignal);

 private:
  void finish(CURL* easy, CURLcode result);
  void fail(std::shared_ptr<NSURLSessionTask> task, NSErrorPtr error);
  // Marks the task completed; false when it was already. `previous` gets the state it had.
  static bool markCompleted(NSURLSessionTask& task, NSURLSessionTaskState* previous = nullptr);

  const NSURLSessionConfiguration& m_configuration;
  const std::string& m_trustedCertificatesFile;
  CURLM* const m_multi;  // the connection pool
  std::map<CURL*, std::unique_ptr<Transfer>> m_transfers;
};

bool TransferLoop::markCompleted(NSURLSessionTask& task, NSURLSessionTaskState* previous) {
  std::lock_guard lock(task.m_mutex);
  if (previous)
    *previous = task.m_state;
  if (task.m_state == NSURLSessionTaskStateCompleted)
    return false;
  task.m_state = NSURLSessionTaskStateCompleted;
  return true;
}

void TransferLoop::fail(std::shared_ptr<NSURLSessionTask> task, NSErrorPtr error) {
  if (markCompleted(*task))
    task->complete(NSURLSessionTask::Ending::failure(std::move(error)));
}

void TransferLoop::take(std::shared_ptr<NSURLSessionTask> task) {
  const NSURLRequest& request = task->originalRequest();
  const NSURL& url = request.URL();
  const std::string text = url.absoluteString();
  if (task->state() == NSURLSessionTaskStateCanceling)
    return fail(std::move(task),
                transferError(NSURLErrorCancelled, text, "The transfer was cancelled"));
  if (url.isFileURL() || (url.scheme() != "http" && url.scheme() != "https"))
    return fail(std::move(task), transferError(NSURLErrorUnsupportedURL, text,
                                               "Only http and https addresses can be fetched"));
  if (request.httpsOnly() && url.scheme() != "https")
    return fail(std::move(task), transferError(NSURLErrorUnsupportedURL, text,
                                               "Only https addresses can be fetched"));

  auto transfer = std::make_unique<Transfer>();
  if (task->writesBodyToFile()) {
    NSErrorPtr reason;
    const auto folder = NSFileManager::defaultManager()->temporaryDirectory(&reason);
    if (folder)
      transfer->file = ItemLock::create(folder->path(), "download-", ItemLock::Kind::File, &reason);
    if (!transfer->file)
      return fail(
          std::move(task),
          transferError(NSURLErrorCannotCreateFile, text, "The download could not be stored",
                        reason ? reason->localizedDescription() : std::string()));
  }
  transfer->task = std::move(task);
  transfer->easy.reset(curl_easy_init());
  transfer->maximumLength =
      request.maximumResponseLength().value_or(m_configuration.maximumResponseLength);
  CURL* easy = transfer->easy.get();
  LX_CHECK(easy);
  for (const auto& route : m_configuration.hostRoutes) {
    // Any port of the host goes to the route's address and port.
    const std::string entry = route.host + "::" + route.address + ":" + std::to_string(route.port);
    curl_slist* list = curl_slist_append(transfer->routes.release(), entry.c_str());
    LX_CHECK(list);
    transfer->routes.reset(list);
  }
  const char* protocols = request.httpsOnly() ? kSecureProtocols : kAllowedProtocols;
  const double seconds = request.timeoutInterval() > 0 ? request.timeoutInterval()
                                                       : NSURLRequest::kDefaultTimeoutInterval;
  const long timeoutMilliseconds = std::max(1L, std::lround(seconds * 1000));
  transfer->timeoutMilliseconds = timeoutMilliseconds;
  // A connection or handshake is bounded to the millisecond; a stall once connected is measured
  // by the library in whole seconds, as less than a byte a second.
  const double stall = m_configuration.timeoutIntervalForRequest;
  const long connectMilliseconds = std::max(1L, std::lround(stall * 1000));
  transfer->stallSeconds = std::max(1L, std::lround(stall));
  bool configured =
      curl_easy_setopt(easy, CURLOPT_URL, text.c_str()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS,
                       static_cast<long>(m_configuration.maximumRedirects)) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMilliseconds) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMilliseconds) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, transfer->stallSeconds) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(
                           std::min<uint64_t>(transfer->maximumLength, INT64_MAX))) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorDetail) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::receiveBody) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK;
  if (configured && transfer->routes) {
    configured = curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->routes.get()) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
  }
  if (configured && !m_trustedCertificatesFile.empty())
    configured =
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_trustedCertificatesFile.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  if (!configured || curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
    transfer->discardFile();
    return fail(std::move(transfer->task),
                transferError(NSURLErrorUnknown, text, "The transfer could not be set up"));
  }
  m_transfers.emplace(easy, std::move(transfer));
}

void TransferLoop::endCancelled() {
  std::vector<CURL*> cancelled;
  for (const auto& [easy, transfer] : m_transfers) {
    if (transfer->task->state() == NSURLSessionTaskStateCanceling)
      cancelled.push_back(easy);
  }
  for (CURL* easy : cancelled)
    finish(easy, CURLE_ABORTED_BY_CALLBACK);
}

void TransferLoop::step(int wakeSignal) {
  int running = 0;
  curl_multi_perform(m_multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
    if (message->msg == CURLMSG_DONE)
      finish(message->easy_handle, message->data.result);
  }
  curl_waitfd wait{wakeSignal, CURL_WAIT_POLLIN, 0};
  curl_multi_poll(m_multi, &wait, 1, kIdleWaitMilliseconds, nullptr);
  if (wait.revents) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(wakeSignal, &count, sizeof count);
  }
}

void TransferLoop::finish(CURL* easy, CURLcode result) {
  auto found = m_transfers.find(easy);
  LX_CHECK(found != m_transfers.end());
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  m_transfers.erase(found);
  curl_multi_remove_handle(m_multi, easy);

  NSURLSessionTask& task = *transfer->task;
  const std::string url = task.originalRequest().URL().absoluteString();
  NSURLSessionTaskState previous;
  if (!markCompleted(task, &previous))
    return;
  if (previous == NSURLSessionTaskStateCanceling || result != CURLE_OK)
    transfer->discardFile();
  if (previous == NSURLSessionTaskStateCanceling)
    return task.complete(NSURLSessionTask::Ending::failure(
        transferError(NSURLErrorCancelled, url, "The transfer was cancelled")));
  if (result != CURLE_OK)
    return task.complete(NSURLSessionTask::Ending::failure(errorForResult(result, *transfer, url)));
  long status = 0;
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  std::optional<NSURL> answered = effective ? NSURL::URLWithString(effective) : std::nullopt;
  NSURLSessionTask::Ending ending;
  ending.response = std::make_shared<const NSHTTPURLResponse>(
      answered.value_or(task.originalRequest().URL()), status, std::move(transfer->headers));
  if (transfer->file)
    ending.location = NSURL::fileURLWithPath(transfer->file->path());
  else
    ending.data = std::move(transfer->body);
  task.complete(std::move(ending));
}

void URLSessionWorker::run() {
  TransferLoop loop(m_configuration, m_trustedCertificatesFile);
  for (;;) {
    std::vector<std::shared_ptr<NSURLSessionTask>> added;
    {
      std::lock_guard lock(m_mutex);
      added.swap(m_added);
      if (added.empty() && loop.idle() && m_sessionGone) {
        m_threadRunning = false;
        break;
      }
    }
    for (auto& task : added)
      loop.take(std::move(task));
    loop.endCancelled();
    loop.step(m_wakeSignal.get());
  }
}

}  // namespace platform
