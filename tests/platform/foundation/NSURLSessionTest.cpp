/*
 * Runs real transfers over the loopback interface and checks two sides of each: what the session
 * hands to a task's completion, and which requests the server read. A test typically scripts a
 * LoopbackServer with answers by path, builds a request with requestFor, and passes it to fetch or
 * download, which turn the asynchronous completion into a returned value through a promise. That a
 * request did not go out is shown indirectly: a later marker request has to be the next one in the
 * server's log. Download tests also list the temporary folder to see that no file stays behind.
 */
#include "platform/foundation/NSURLSession.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "platform/testing/TestFiles.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using Answer = testing::LoopbackServer::Answer;
using testing::TestCertificateAuthority;

// Carries what the completion received from the session's thread to the test thread. A default
// one, which fetch returns when its wait runs out, has neither error nor response and so looks
// like a transfer without an answer; the failure fetch records is what marks the test then.
struct Outcome {
  std::optional<Bytes> data;
  std::shared_ptr<const NSURLResponse> response;
  NSErrorPtr error;
  // Filled in inside the completion; a default id, which names no thread, if it did not run.
  std::thread::id thread;

  // A missing body and an empty one both read as "", so tests that care about the difference look
  // at data itself.
  std::string body() const {
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
  // 0 means no response, or one that is not HTTP. A dynamic_cast of a null pointer yields null, so
  // a missing response needs no check of its own.
  long status() const {
    const auto* http = dynamic_cast<const NSHTTPURLResponse*>(response.get());
    return http ? http->statusCode() : 0;
  }
  // An error of another domain reads as 0, the same as no error. Expecting a nonzero code
  // therefore checks the domain as well.
  int64_t errorCode() const {
    return error && error->domain() == NSURLErrorDomain ? error->code() : 0;
  }
};

// Resumes a task for `request` and waits, boundedly, for its completion.
Outcome fetch(const NSURLSession& session, NSURLRequest request) {
  // The completion holds its own share of the promise, so one that runs after the wait below has
  // run out still has a valid object to set.
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = promise->get_future();
  // No handle to the task is kept here, so the transfer has to carry on without its caller holding
  // one.
  session
      .dataTaskWithRequest(
          std::move(request),
          [promise](std::optional<Bytes> data, std::shared_ptr<const NSURLResponse> response,
                    NSErrorPtr error) {
            promise->set_value({std::move(data), std::move(response), std::move(error),
                                std::this_thread::get_id()});
          })
      ->resume();
  // Longer than requestFor's default timeout of 20 s, so a transfer that merely times out comes
  // back as an error to examine rather than as a completion that did not run.
  if (outcome.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the completion never ran";
    return {};
  }
  return outcome.get();
}

// The policy bypasses the local cache, which is what lets the tests count requests at the server.
NSURLRequest requestFor(const std::string& address, NSTimeInterval timeout = 20) {
  std::optional<NSURL> url = NSURL::URLWithString(address);
  EXPECT_TRUE(url) << address;
  // The failed expectation above does not stop the function, and value() would throw on an address
  // that did not parse. The fallback is a file URL, which the session refuses as unsupported, so
  // the test goes on to fail in an ordinary way.
  return NSURLRequest::requestWithURL(url.value_or(NSURL::fileURLWithPath("/")),
                                      NSURLRequestReloadIgnoringLocalCacheData, timeout);
}

std::unique_ptr<LoopbackServer> startServer(
    std::map<std::string, Answer> answers = {},
    std::optional<testing::TLSIdentity> identity = std::nullopt) {
  auto server = LoopbackServer::start(std::move(answers), std::move(identity));
  // A fatal assertion needs a function that returns void, so this one only records the failure and
  // a null pointer can still be returned. Callers therefore assert on the result before they use
  // it.
  EXPECT_TRUE(server) << "no python3 to run the loopback server";
  return server;
}

// A loopback TCP socket on a port of the kernel's choosing, held open by the caller, and that port.
// Bound alone, connections to it are refused; listening, they complete and nothing answers.
std::pair<FileDescriptor, int> loopbackPort(bool listening) {
  // Close-on-exec keeps a child program from inheriting the descriptor, which would hold the port
  // after the caller has let it go.
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Zeroed, so sin_port is 0, which asks bind for a free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    // The kernel completes connections into this queue by itself, without any accept; the callers
    // open few enough to fit.
    EXPECT_EQ(::listen(socket.get(), 4), 0);
  }
  // Overwrites the address with the one really bound, port included. The length is read as well as
  // written, so it has to hold the buffer's size beforehand. The port comes back in network byte
  // order, hence ntohs below.
  EXPECT_EQ(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  return {std::move(socket), ntohs(address.sin_port)};
}

TEST(NSURLSessionTest, AGetReachesTheServerAndItsAnswerCompletesOnTheSessionThread) {
  Answer picture;
  picture.body = "picture bytes";
  // ETag and Last-Modified are the validators a caching client sends back as If-None-Match and
  // If-Modified-Since. Offering both makes the absence of those fields in the second request
  // meaningful.
  picture.headers = {{"ETag", "\"v1\""},
                     {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"},
                     {"Cache-Control", "max-age=3600"}};
  auto server = startServer({{"/picture", picture}});
  ASSERT_TRUE(server);
  auto session = NSURLSession::sessionWithConfiguration(
      NSURLSessionConfiguration::defaultSessionConfiguration());

  // The answer could be kept for an hour, but the policy asks for the server each time: the second
  // request arrives too, unconditional.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The answer is scripted for the path alone. The query still has to travel with the request
    // and appear in the response's URL, as the checks on both sides show.
    const Outcome outcome = fetch(*session, requestFor(server->url("/picture?size=full")));
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
    EXPECT_EQ(outcome.status(), 200);
    EXPECT_EQ(outcome.body(), "picture bytes");
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->URL().absoluteString(), server->url("/picture?size=full"));
    const auto& http = dynamic_cast<const NSHTTPURLResponse&>(*outcome.response);
    // Asked for in lower case although the server was given "ETag": field names match whatever
    // their case.
    EXPECT_EQ(http.valueForHTTPHeaderField("etag"), "\"v1\"");
  }
  const auto requests = server->waitForRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/picture?size=full");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server->port()));
    EXPECT_FALSE(request.header("If-None-Match"));
    EXPECT_FALSE(request.header("If-Modified-Since"));
  }
}

// An error object stands for a transfer that failed. A 404 or 500 arrived in full, so it completes
// with a null error and its body, and callers have to look at the status to tell it from a
// success.
TEST(NSURLSessionTest, AnErrorStatusIsAnAnswerWithItsBody) {
  auto server = startServer({{"/missing", Answer::of(404, "no such picture")},
                             {"/broken", Answer::of(500, "try later")}});
  ASSERT_TRUE(server);
  auto session = NSURLSession::sessionWithConfiguration({});
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  for (const Case& c :
       {Case{"/missing", 404, "no such picture"}, Case{"/broken", 500, "try later"}}) {
    const Outcome outcome = fetch(*session, requestFor(server->url(c.path)));
    EXPECT_FALSE(outcome.error) << c.path;
    EXPECT_EQ(outcome.status(), c.status) << c.path;
    EXPECT_EQ(outcome.body(), c.body) << c.path;
  }
}

// Each case has to end with neither body nor response, even where the server did send something,
// as with the redirections and the oversized header. The cases share one session, so a failure
// must also leave it fit for the next task.
TEST(NSURLSessionTest, FailuresEndTheTaskWithAnErrorAndNoBody) {
  Answer silent;
  silent.silent = true;
  auto toFile = Answer::of(302, "");
  toFile.headers = {{"Location", "file:///etc/passwd"}};
  auto loop = Answer::of(302, "");
  // Redirects to itself, so nothing but the session's bound on redirections ends the chain.
  loop.headers = {{"Location", "/loop"}};
  Answer endlessFields;
  endlessFields.headerFiller = 1 << 20;  // a megabyte of fields
  auto server = startServer(
      {{"/silent", silent}, {"/to-file", toFile}, {"/loop", loop}, {"/fields", endlessFields}});
  ASSERT_TRUE(server);
  // A port that is bound but does not listen: connections to it are refused for as long as it is
  // held.
  const auto [closedPort, closedPortNumber] = loopbackPort(false);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPortNumber) + "/";

  auto session = NSURLSession::sessionWithConfiguration({});
  struct Case {
    std::string address;
    NSTimeInterval timeout;
    int64_t code;
  };
  const Case cases[] = {
      {server->url("/silent"), 0.3, NSURLErrorTimedOut},
      {refused, 20, NSURLErrorCannotConnectToHost},
      {"file:///etc/passwd", 20, NSURLErrorUnsupportedURL},
      {"ftp://127.0.0.1/picture.jpg", 20, NSURLErrorUnsupportedURL},
      {"lumetra://edit?assetID=1", 20, NSURLErrorUnsupportedURL},
      {server->url("/to-file"), 20, NSURLErrorUnsupportedURL},  // no redirection leaves http(s)
      {server->url("/loop"), 20, NSURLErrorHTTPTooManyRedirects},
      {server->url("/fields"), 20, NSURLErrorBadServerResponse},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = fetch(*session, requestFor(c.address, c.timeout));
    ASSERT_TRUE(outcome.error) << c.address;
    EXPECT_EQ(outcome.errorCode(), c.code) << c.address << ": " << outcome.error->description();
    // The error names the address that was asked for, not the one that failed: for /to-file that
    // is the server's URL, not the file URL it redirected to.
    EXPECT_EQ(outcome.error->userInfoValue(NSURLErrorFailingURLStringErrorKey), c.address);
    EXPECT_FALSE(outcome.data) << c.address;
    EXPECT_FALSE(outcome.response) << c.address;
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
    // Half the 20 s timeout given to most cases, so one that ended merely by running into its
    // timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.address;
  }
  // The redirections were followed up to the session's bound, then no further.
  size_t loops = 0;
  // One request each for /silent, /to-file and /fields, and for /loop the first request plus one
  // for each redirection followed. The refused port and the unsupported schemes add none at this
  // server. With a bound of 5, for example, this is 1 + 1 + 6 + 1 = 9.
  const size_t expected = 1 + 1 + (NSURLSessionConfiguration().maximumRedirects + 1) + 1;
  for (const auto& request : server->waitForRequests(expected))
    loops += request.target == "/loop";
  EXPECT_EQ(loops, static_cast<size_t>(NSURLSessionConfiguration().maximumRedirects) + 1);
}

// A server that stops sending, or an address that takes the connection and never shakes hands,
// is given up once nothing has come for the session's stall limit, long before the request's own
// timeout, and the error says which limit ended it.
TEST(NSURLSessionTest, ATransferThatReceivesNothingIsGivenUpAtTheStallLimit) {
  Answer silent;
  silent.silent = true;
  auto server = startServer({{"/silent", silent}});
  ASSERT_TRUE(server);
  // A port that listens and is never accepted from: the kernel completes the connection, and
  // nothing ever answers the secure handshake.
  const auto [mute, mutePort] = loopbackPort(true);

  NSURLSessionConfiguration configuration;
  // Far below the 60 s each request allows, so in the loop the stall limit is the one that runs
  // out first.
  configuration.timeoutIntervalForRequest = 1;
  auto session = NSURLSession::sessionWithConfiguration(configuration);
  for (const std::string& stalled :
       {server->url("/silent"),
        "https://127.0.0.1:" + std::to_string(mutePort) + "/"}) {
    SCOPED_TRACE(stalled);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = fetch(*session, requestFor(stalled, 60));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.errorCode(), NSURLErrorTimedOut) << outcome.error->description();
    // Both limits report NSURLErrorTimedOut; this entry is what tells them apart.
    EXPECT_EQ(outcome.error->userInfoValue(kURLSessionStalledErrorKey), "1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  // The whole transfer's own timeout is told as such.
  const Outcome late = fetch(*session, requestFor(server->url("/silent"), 0.3));
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.errorCode(), NSURLErrorTimedOut);
  EXPECT_EQ(late.error->userInfoValue(kURLSessionStalledErrorKey), "");
}

TEST(NSURLSessionTest, ABodyLongerThanTheRequestAcceptsFailsWhetherOrNotItWasDeclared) {
  // 1 << 20 is 1048576 bytes. A declared body of four times that can be refused from its announced
  // length, while an undeclared one has to be counted as it arrives. A body of exactly the limit
  // is accepted, so the bound is inclusive.
  constexpr uint64_t kLimit = 1 << 20;
  Answer declared;
  declared.filler = 4 * kLimit;
  Answer undeclared = declared;
  undeclared.declareLength = false;
  Answer justFits;
  justFits.filler = kLimit;
  justFits.declareLength = false;
  auto server =
      startServer({{"/declared", declared}, {"/undeclared", undeclared}, {"/fits", justFits}});
  ASSERT_TRUE(server);
  auto session = NSURLSession::sessionWithConfiguration({});
  for (const std::string path : {"/declared", "/undeclared"}) {
    const Outcome outcome =
        fetch(*session, requestFor(server->url(path)).withMaximumResponseLength(kLimit));
    EXPECT_EQ(outcome.errorCode(), NSURLErrorDataLengthExceedsMaximum) << path;
    EXPECT_FALSE(outcome.data) << path;
  }
  const Outcome fits =
      fetch(*session, requestFor(server->url("/fits")).withMaximumResponseLength(kLimit));
  ASSERT_FALSE(fits.error) << fits.error->description();
  EXPECT_EQ(fits.data->size(), kLimit);

  // The session's own bound applies to requests that name none.
  NSURLSessionConfiguration small;
  // requestFor sets no maximum of its own, so this is the limit that applies to the request below.
  small.maximumResponseLength = kLimit;
  // The temporary session lives until the end of the full expression, and so through fetch's wait.
  const Outcome bySession =
      fetch(*NSURLSession::sessionWithConfiguration(small), requestFor(server->url("/undeclared")));
  EXPECT_EQ(bySession.errorCode(), NSURLErrorDataLengthExceedsMaximum);
}

TEST(NSURLSessionTest, AnHttpsServerIsBelievedOnlyWithATrustedCertificateForItsName) {
  auto authority = TestCertificateAuthority::make();
  ASSERT_TRUE(authority) << "no openssl tool";
  struct Case {
    std::string name;
    std::vector<std::string> certifiedNames;
    bool trustAuthority;
    std::string host;  // what the request names; routed to the server when not its address
    int64_t code;      // 0: answered
  };
  const Case cases[] = {
      {"unknown authority",
       {"127.0.0.1"},
       false,
       "127.0.0.1",
       NSURLErrorServerCertificateUntrusted},
      {"certified for another name",
       {"other.example"},
       true,
       "127.0.0.1",
       NSURLErrorServerCertificateUntrusted},
      {"routed, certified for another name",
       {"other.example"},
       true,
       "photos.example",
       NSURLErrorServerCertificateUntrusted},
      {"trusted", {"127.0.0.1"}, true, "127.0.0.1", 0},
      {"routed and trusted", {"photos.example"}, true, "photos.example", 0},
  };
  for (const Case& c : cases) {
    // A new server for each case, so its log starts empty and the counts below concern this case
    // alone.
    auto server =
        startServer({{"/picture", Answer::of(200, "secret")}}, authority->issue(c.certifiedNames));
    ASSERT_TRUE(server);
    NSURLSessionConfiguration configuration;
    // Otherwise the configuration names no certificates, and the test's own authority is unknown
    // to the session.
    if (c.trustAuthority)
      configuration.trustedCertificatesFile = authority->certificateFile();
    configuration.hostRoutes = {{"photos.example", "127.0.0.1", server->port()}};
    const std::string address =
        "https://" + c.host + ":" + std::to_string(server->port()) + "/picture";
    const Outcome outcome =
        fetch(*NSURLSession::sessionWithConfiguration(configuration), requestFor(address));
    EXPECT_EQ(outcome.errorCode(), c.code)
        << c.name << ": " << (outcome.error ? outcome.error->description() : "");
    if (c.code == 0) {
      EXPECT_EQ(outcome.body(), "secret") << c.name;
      const auto requests = server->waitForRequests(1);
      ASSERT_EQ(requests.size(), 1u) << c.name;
      // Routing changes where the connection goes, not what the server is told: the header keeps
      // the URL's host.
      EXPECT_EQ(requests[0].header("Host"), c.host + ":" + std::to_string(server->port()))
          << c.name;
    } else {
      EXPECT_FALSE(outcome.data) << c.name;
      // The request itself never left the client: the first the server reads is the next one, made
      // by a client that trusts the certificate.
      const std::string& name = c.certifiedNames.front();
      NSURLSessionConfiguration trusting;
      trusting.trustedCertificatesFile = authority->certificateFile();
      trusting.hostRoutes = {{name, "127.0.0.1", server->port()}};
      const std::string marker =
          "https://" + name + ":" + std::to_string(server->port()) + "/marker";
      EXPECT_FALSE(
          fetch(*NSURLSession::sessionWithConfiguration(trusting), requestFor(marker)).error)
          << c.name;
      const auto requests = server->waitForRequests(1);
      // Had the refused client sent its request, /picture would stand in the log ahead of /marker.
      ASSERT_EQ(requests.size(), 1u) << c.name;
      EXPECT_EQ(requests[0].target, "/marker") << c.name;
    }
  }
}

// Covers both orders: a task cancelled while the server holds its request, and one cancelled
// before it was resumed. Either way the completion runs, so a caller waiting on it is released.
TEST(NSURLSessionTest, ACancelledTaskCompletesOnceWithCancelled) {
  Answer silent;
  silent.silent = true;
  auto server = startServer({{"/silent", silent}});
  ASSERT_TRUE(server);
  auto session = NSURLSession::sessionWithConfiguration({});
  for (const bool resumeFirst : {true, false}) {
    auto promise = std::make_shared<std::promise<int64_t>>();
    auto code = promise->get_future();
    auto task = session->dataTaskWithRequest(
        requestFor(server->url("/silent")),
        [promise](std::optional<Bytes>, std::shared_ptr<const NSURLResponse>, NSErrorPtr error) {
          promise->set_value(error ? error->code() : 0);  // a second call would throw here
        });
    if (resumeFirst) {
      task->resume();
      // Without this wait the cancel could overtake the request, and both rounds would test the
      // same thing.
      ASSERT_EQ(server->waitForRequests(1).size(), 1u);  // under way at the server
    }
    // The first cancel decides the outcome. The resume must not bring the task back, and the
    // second cancel must not complete it again.
    task->cancel();
    task->resume();
    task->cancel();
    // Shorter than the request's 20 s timeout, so a cancel that had no effect until the timeout
    // ran out would fail here.
    ASSERT_EQ(code.wait_for(10s), std::future_status::ready) << resumeFirst;
    EXPECT_EQ(code.get(), NSURLErrorCancelled);
    // Read as soon as the promise is fulfilled. For this to hold without a race, the task has to
    // be marked completed before its completion is called.
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
  }
  // The task cancelled before it was resumed never went out: the next request the server reads
  // after the first is the one made now.
  EXPECT_FALSE(fetch(*session, requestFor(server->url("/after"))).error);
  const auto requests = server->waitForRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/silent");
  EXPECT_EQ(requests[1].target, "/after");
}

// Both the session pointer and the task are let go right after resume, typically before the answer
// is in. The running transfer has to keep alive whatever it needs until the completion has been
// called.
TEST(NSURLSessionTest, TasksOutliveTheirSession) {
  auto server = startServer({{"/late", Answer::of(200, "still here")}});
  ASSERT_TRUE(server);
  auto promise = std::make_shared<std::promise<std::string>>();
  auto body = promise->get_future();
  {
    auto session = NSURLSession::sessionWithConfiguration({});
    session
        ->dataTaskWithRequest(
            requestFor(server->url("/late")),
            [promise](std::optional<Bytes> data, std::shared_ptr<const NSURLResponse>, NSErrorPtr) {
              promise->set_value(data ? std::string(data->begin(), data->end()) : "");
            })
        ->resume();
  }
  ASSERT_EQ(body.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(body.get(), "still here");
}

struct DownloadOutcome {
  // Still names the file after the completion has returned, when the file itself may be gone, so
  // tests check only its place in the folder.
  std::optional<NSURL> location;
  std::string body;  // read from the file while the completion runs
  long status = 0;
  // Taken from an error of any domain, unlike Outcome::errorCode().
  int64_t errorCode = 0;
};

// Resumes a download for `request` and waits, boundedly, for its completion.
DownloadOutcome download(const NSURLSession& session, NSURLRequest request) {
  auto promise = std::make_shared<std::promise<DownloadOutcome>>();
  std::future<DownloadOutcome> outcome = promise->get_future();
  auto task = session.downloadTaskWithRequest(
      std::move(request),
      [promise](std::optional<NSURL> location, std::shared_ptr<const NSURLResponse> response,
                NSErrorPtr error) {
        DownloadOutcome result;
        result.location = location;
        // Read here, on the session's thread, because the file lasts only until this completion
        // returns; the waiting thread would be racing its removal.
        if (location)
          result.body = testing::TestFiles::read(location->path());
        if (const auto* http = dynamic_cast<const NSHTTPURLResponse*>(response.get()))
          result.status = http->statusCode();
        result.errorCode = error ? error->code() : 0;
        promise->set_value(std::move(result));
      });
  task->resume();
  if (outcome.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the completion never ran";
    return {};
  }
  return outcome.get();
}

// What downloads left in the program's private temporary folder.
std::vector<std::string> downloadLeftovers() {
  std::vector<std::string> left;
  const auto folder = NSFileManager::defaultManager()->temporaryDirectory();
  EXPECT_TRUE(folder);
  // Nothing is filtered by name, so any entry in the folder counts as left behind. A folder that
  // cannot be listed counts as empty.
  for (const std::string& name : NSFileManager::defaultManager()
                                     ->contentsOfDirectoryAtPath(folder->path())
                                     .value_or(std::vector<std::string>{}))
    left.push_back(name);
  return left;
}

TEST(NSURLSessionTest, ADownloadHandsItsBodyOverInAFileThatGoesWhenTheCompletionReturns) {
  constexpr uint64_t kLimit = 1 << 20;
  // Declared first, so it is in force before the temporary folder is asked for and is destroyed
  // after the server and the session.
  testing::ScopedUserPlaces places;
  Answer large;
  // Four times the limit with no length announced, so the excess shows only part way through the
  // body, and what was already stored has to be cleaned up.
  large.filler = 4 * kLimit;
  large.declareLength = false;
  Answer silent;
  silent.silent = true;
  auto server = startServer({{"/picture", Answer::of(200, "picture bytes")},
                             {"/missing", Answer::of(404, "no such picture")},
                             {"/large", large},
                             {"/silent", silent}});
  ASSERT_TRUE(server);
  auto session = NSURLSession::sessionWithConfiguration({});
  const auto temporary = NSFileManager::defaultManager()->temporaryDirectory();
  ASSERT_TRUE(temporary);
  struct Case {
    std::string path;
    long status;
    std::string body;
    int64_t code;
    NSTimeInterval timeout = 20;
  };
  const Case cases[] = {
      {"/picture", 200, "picture bytes", 0},
      {"/missing", 404, "no such picture", 0},  // an error status is an answer, its body too
      {"/large", 0, "", NSURLErrorDataLengthExceedsMaximum},
      {"/silent", 0, "", NSURLErrorTimedOut, 0.3},
  };
  for (const Case& c : cases) {
    const DownloadOutcome outcome = download(
        *session, requestFor(server->url(c.path), c.timeout).withMaximumResponseLength(kLimit));
    EXPECT_EQ(outcome.errorCode, c.code) << c.path;
    EXPECT_EQ(outcome.status, c.status) << c.path;
    EXPECT_EQ(outcome.body, c.body) << c.path;
    // A file is handed over exactly when there is no error, so the 404 has one too.
    EXPECT_EQ(outcome.location.has_value(), c.code == 0) << c.path;
    if (outcome.location) {
      // The file lies directly in the folder, which is what allows a plain listing of that folder
      // to find it.
      EXPECT_EQ(outcome.location->URLByDeletingLastPathComponent(), *temporary) << c.path;
    } else {
      // A failed download has no file to offer, so it must be removed before the completion runs:
      // nothing is waited for between the two. The listing would show files from earlier cases as
      // well.
      EXPECT_EQ(downloadLeftovers(), std::vector<std::string>{}) << c.path;  // gone already
    }
  }
  // The session's thread finishes one transfer before it completes the next: once another task
  // has completed, the answered downloads' files are gone too.
  EXPECT_FALSE(fetch(*session, requestFor(server->url("/picture"))).error);
  EXPECT_EQ(downloadLeftovers(), std::vector<std::string>{});
}

TEST(NSURLSessionTest, ACancelledDownloadLeavesNoFile) {
  testing::ScopedUserPlaces places;
  Answer silent;
  silent.silent = true;  // the transfer is under way, its file made, when it is cancelled
  auto server = startServer({{"/silent", silent}});
  ASSERT_TRUE(server);
  auto session = NSURLSession::sessionWithConfiguration({});
  auto promise = std::make_shared<std::promise<int64_t>>();
  auto code = promise->get_future();
  auto task = session->downloadTaskWithRequest(
      requestFor(server->url("/silent")),
      [promise](std::optional<NSURL>, std::shared_ptr<const NSURLResponse>, NSErrorPtr error) {
        promise->set_value(error ? error->code() : 0);
      });
  task->resume();
  ASSERT_EQ(server->waitForRequests(1).size(), 1u);
  task->cancel();
  ASSERT_EQ(code.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(code.get(), NSURLErrorCancelled);
  // No further task is needed first, unlike after an answered download: with no file to hand over,
  // the removal comes before the completion.
  EXPECT_EQ(downloadLeftovers(), std::vector<std::string>{});
}

// Tries both ways to plain HTTP: by a redirection from a secure server, and by asking for an http
// address outright. The first must be refused although the original request was allowed.
TEST(NSURLSessionTest, AnHttpsOnlyRequestNeverReachesPlainHttp) {
  auto authority = TestCertificateAuthority::make();
  ASSERT_TRUE(authority) << "no openssl tool";
  auto plain = startServer({{"/picture", Answer::of(200, "in the clear")}});
  ASSERT_TRUE(plain);
  auto toPlain = Answer::of(302, "");
  // The plain server has to be running by now, since its port is part of this address.
  toPlain.headers = {{"Location", plain->url("/picture")}};
  auto secure = startServer({{"/to-plain", toPlain}}, authority->issue({"127.0.0.1"}));
  ASSERT_TRUE(secure);
  NSURLSessionConfiguration trusting;
  trusting.trustedCertificatesFile = authority->certificateFile();
  auto session = NSURLSession::sessionWithConfiguration(trusting);
  for (const std::string& address : {secure->url("/to-plain"), plain->url("/picture")}) {
    const Outcome outcome = fetch(*session, requestFor(address).withHTTPSOnly());
    EXPECT_EQ(outcome.errorCode(), NSURLErrorUnsupportedURL) << address;
    EXPECT_FALSE(outcome.data) << address;
  }
  // The plain server's first request is the one made now, without the restriction.
  EXPECT_EQ(fetch(*session, requestFor(plain->url("/after"))).status(), 200);
  const auto requests = plain->waitForRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/after");
}

// SSL_CERT_FILE replaces the system's trusted certificates for a session that names none, as it
// does for the TLS library's own tools; it never turns checking off.
TEST(NSURLSessionTest, SslCertFileReplacesTheSystemsCertificatesForSessionsThatNameNone) {
  auto authority = TestCertificateAuthority::make();
  ASSERT_TRUE(authority) << "no openssl tool";
  // A sound authority that did not issue the server's certificate, so trusting it must not help.
  auto other = TestCertificateAuthority::make();
  ASSERT_TRUE(other);
  auto server =
      startServer({{"/picture", Answer::of(200, "secret")}}, authority->issue({"127.0.0.1"}));
  ASSERT_TRUE(server);
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::string configured;
    int64_t code;
  };
  // A file that loads but lacks the issuer gives the untrusted error, while a file that cannot be
  // read fails the connection with a different code. Neither falls back to the system's
  // certificates.
  const Case cases[] = {
      {"the system's certificates", std::nullopt, "", NSURLErrorServerCertificateUntrusted},
      {"the variable names the authority", authority->certificateFile(), "", 0},
      {"the variable names another authority", other->certificateFile(), "",
       NSURLErrorServerCertificateUntrusted},
      {"the variable names no file", "/nonexistent/certificates.pem", "",
       NSURLErrorSecureConnectionFailed},
      {"the configuration wins", other->certificateFile(), authority->certificateFile(), 0},
  };
  for (const Case& c : cases) {
    // Scoped to one round, so no case inherits the variable from the one before. It is set before
    // the session is made, and so holds whether it is read then or at the transfer.
    testing::ScopedEnvironment environment;
    environment.set("SSL_CERT_FILE", c.variable);
    NSURLSessionConfiguration configuration;
    configuration.trustedCertificatesFile = c.configured;
    const Outcome outcome = fetch(*NSURLSession::sessionWithConfiguration(configuration),
                                  requestFor(server->url("/picture")));
    EXPECT_EQ(outcome.errorCode(), c.code)
        << c.name << ": " << (outcome.error ? outcome.error->description() : "");
    // A refused server's body must not reach the caller alongside the error.
    EXPECT_EQ(outcome.body(), c.code == 0 ? "secret" : "") << c.name;
  }
}

}  // namespace
}  // namespace platform
