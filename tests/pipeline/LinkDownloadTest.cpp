/*
 * Checks how LinkDownload turns a web link into a picture file on disk. The first test calls the
 * naming function alone, on a table of links. The others run whole downloads against loopback
 * servers: the fixture makes a certificate authority, a shared session that trusts it and an empty
 * staging folder, in that order, and each test then gets its servers' certificates from that
 * authority. After a download, the tests compare the result or the error with what is expected,
 * and list the temporary folder to show that no partial file stays behind.
 */
#include "pipeline/LinkDownload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ScopedSharedURLSession.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "platform/types/UTType.h"

namespace lumetra {
namespace {

using platform::NSErrorPtr;
using platform::NSFileManager;
using platform::NSURL;
using platform::testing::LoopbackServer;
using platform::testing::TestCertificateAuthority;
using platform::testing::TestFiles;
using Answer = LoopbackServer::Answer;

TEST(LinkDownloadTest, TheStagedNameIsTheLinksOwnMadeSafeAndTellingItsType) {
  // The table's type member is a reference, so these two strings have to be named variables that
  // outlive the table.
  const std::string jpeg(platform::kUTTypeJPEG), png(platform::kUTTypePNG);
  const struct {
    const char* link;
    const std::string& type;
    const char* name;
  } cases[] = {
      {"https://example.com/photos/IMG_0001.JPG", jpeg, "IMG_0001.JPG"},
      {"https://example.com/photos/IMG_0001.JPG?size=full#top", jpeg, "IMG_0001.JPG"},
      {"https://example.com/e%CC%81te%CC%81%201.png", png, "e\xCC\x81te\xCC\x81 1.png"},
      // The type the content has is added where the name tells none, or not an image's.
      {"https://example.com/photos/IMG_0001", jpeg, "IMG_0001.jpg"},
      {"https://example.com/view.php?id=3", png, "view.php.png"},
      {"https://example.com/photo.png", jpeg, "photo.png"},  // a picture's name is kept as given
      // Nothing of the name leaves its folder or hides in it as control characters.
      {"https://example.com/a%2Fb%2F..%2Fc.jpg", jpeg, "a_b_.._c.jpg"},
      {"https://example.com/line%0Abreak%00.jpg", jpeg, "line_break_.jpg"},
      // Names that are none get the fallback.
      {"https://example.com/", png, "download.png"},
      {"https://example.com", png, "download.png"},
      {"https://example.com/photos/", jpeg, "download.jpg"},
      {"https://example.com/%2E%2E", jpeg, "download.jpg"},
      {"https://example.com/.", jpeg, "download.jpg"},
      // Nor as a hidden file: leading dots go, the rest stays.
      {"https://example.com/.hidden", jpeg, "hidden.jpg"},
      {"https://example.com/..photo.png", png, "photo.png"},
      {"https://example.com/...", jpeg, "download.jpg"},
      {"https://example.com/%2E%2E%2E", jpeg, "download.jpg"},
      {"https://example.com/%2F", jpeg, "_.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinkDownload::stagedFileName(*NSURL::URLWithString(c.link), c.type), c.name)
        << c.link;
  }
  // 300 letters and ".jpg" make 304 bytes, more than the 255 that common Linux file systems allow
  // for one name. The expected answer is the whole fallback name, not a shortened one.
  const std::string longName = "https://example.com/" + std::string(300, 'a') + ".jpg";
  EXPECT_EQ(LinkDownload::stagedFileName(*NSURL::URLWithString(longName), jpeg), "download.jpg");
}

// Downloads through the shared session, which trusts the test's own authority, into a folder in
// the private temporary folder, as a run's staging folder is.
class LinkDownloadStagingTest : public ::testing::Test {
 protected:
  // The order matters: the session's configuration needs the path of the authority's certificate
  // file, so the authority comes first. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    authority = TestCertificateAuthority::make();
    ASSERT_TRUE(authority) << "no openssl tool";
    platform::NSURLSessionConfiguration configuration;
    configuration.trustedCertificatesFile = authority->certificateFile();
    // This limits the wait for more data, while Limits::timeout in the tests limits the whole
    // download. The two stalled cases rely on 1 s lying between their limits of 0.5 s and 20 s.
    configuration.timeoutIntervalForRequest = 1;  // the product's 30 s, shortened
    session.emplace(configuration);
    const auto temporary = NSFileManager::defaultManager()->temporaryDirectory();
    ASSERT_TRUE(temporary);
    folder = temporary->URLByAppendingPathComponent("1");
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtURL(folder, false));
  }
  // Writes a 32 × 24 picture and returns its bytes, which serve both as a server's answer and as
  // the expected file contents. EXPECT is used because ASSERT cannot return from a function with a
  // result.
  std::string picture(const std::string& name, bool png = false) {
    const std::string path = places.file(name);
    EXPECT_TRUE(png ? platform::testing::TestPictures::writePNG(path, 32, 24)
                    : platform::testing::TestPictures::writeJPEG(path, 32, 24));
    return TestFiles::read(path);
  }
  // Everything in the private temporary folder: the staging folder and what is in it.
  std::set<std::string> leftovers() const {
    std::set<std::string> found;
    const std::string root = folder.URLByDeletingLastPathComponent().path();
    for (const std::string& name : TestFiles::names(root)) {
      found.insert(name);
      // Goes one level down, into the staging folder alone. A staged photo.jpg gives {"1",
      // "1/photo.jpg"}, and an empty staging folder gives {"1"}.
      if (name == "1") {
        for (const std::string& inner : TestFiles::names(folder.path()))
          found.insert("1/" + inner);
      }
    }
    return found;
  }

  // Declared first, so it is in place before SetUp asks for the temporary folder and is destroyed
  // after the members below.
  platform::testing::ScopedUserPlaces places;
  std::unique_ptr<TestCertificateAuthority> authority;
  // Optional because it can be built only in SetUp, once the certificate file exists. Being
  // declared after the authority, it is destroyed before it.
  std::optional<platform::testing::ScopedSharedURLSession> session;
  // A placeholder until SetUp puts the staging folder's URL here.
  NSURL folder = NSURL::fileURLWithPath("/");
};

TEST_F(LinkDownloadStagingTest, APictureIsStagedUnderItsNameAndEveryFailureLeavesNothing) {
  constexpr uint64_t kLimit = 256 << 10;
  const std::string jpeg = picture("photo.jpg");
  const std::string png = picture("root.png", true);
  auto plain = LoopbackServer::start({{"/photo.jpg", Answer::of(200, jpeg)}});
  ASSERT_TRUE(plain) << "no python3";
  Answer large = Answer::of(200, jpeg);
  // 2 × 262144 = 524288 bytes of filler, well past the limit. With no length declared, the excess
  // shows only while the bytes arrive.
  large.filler = 2 * kLimit;
  large.declareLength = false;
  Answer stalled;
  stalled.silent = true;
  auto toFile = Answer::of(302, "");
  toFile.headers = {{"Location", "file:///etc/passwd"}};
  auto toPlain = Answer::of(302, "");
  toPlain.headers = {{"Location", plain->url("/photo.jpg")}};
  // The location is a bare path, so it has to be resolved against the link that was asked for.
  auto toPhoto = Answer::of(301, "");
  toPhoto.headers = {{"Location", "/photos/IMG_0001.JPG"}};
  auto server = LoopbackServer::start({{"/photos/IMG_0001.JPG", Answer::of(200, jpeg)},
                                       {"/", Answer::of(200, png)},
                                       {"/moved.jpg", toPhoto},
                                       {"/missing.jpg", Answer::of(404, jpeg)},
                                       {"/page.jpg", Answer::of(200, "<html>Not found</html>")},
                                       {"/large.jpg", large},
                                       {"/stalled.jpg", stalled},
                                       {"/to-file.jpg", toFile},
                                       {"/to-plain.jpg", toPlain}},
                                      authority->issue({"127.0.0.1"}));
  ASSERT_TRUE(server) << "no python3";
  // A second authority that the session was not told about. Its certificate names the same
  // address, so the signer is what differs from the accepted server.
  auto strangerAuthority = TestCertificateAuthority::make();
  ASSERT_TRUE(strangerAuthority);
  auto stranger = LoopbackServer::start({{"/photo.jpg", Answer::of(200, jpeg)}},
                                        strangerAuthority->issue({"127.0.0.1"}));
  ASSERT_TRUE(stranger);

  const struct {
    std::string link;
    std::string staged;  // empty: it fails
    std::string bytes;
    int64_t code;        // the failure's, in the URL domain; 0 for another domain
    std::string reason;  // what the failure says
    // Rows that leave this out get 20 s, long enough for the session's 1 s wait to end a stalled
    // transfer first.
    platform::NSTimeInterval timeout = 20;
  } cases[] = {
      {server->url("/photos/IMG_0001.JPG"), "IMG_0001.JPG", jpeg, 0, ""},
      {server->url("/"), "download.png", png, 0, ""},
      {server->url("/moved.jpg"), "moved.jpg", jpeg, 0, ""},  // named as the user's link is
      {server->url("/missing.jpg"), "", "", platform::NSURLErrorBadServerResponse, "404"},
      {server->url("/page.jpg"), "", "", 0, "Not a picture"},
      {server->url("/large.jpg"), "", "", platform::NSURLErrorDataLengthExceedsMaximum,
       "larger than a picture may be"},
      {server->url("/stalled.jpg"), "", "", platform::NSURLErrorTimedOut, "took too long", 0.5},
      {server->url("/stalled.jpg"), "", "", platform::NSURLErrorTimedOut, "stopped sending"},
      {server->url("/to-file.jpg"), "", "", platform::NSURLErrorUnsupportedURL, "not https://"},
      {server->url("/to-plain.jpg"), "", "", platform::NSURLErrorUnsupportedURL, "not https://"},
      {plain->url("/photo.jpg"), "", "", platform::NSURLErrorUnsupportedURL, "not https://"},
      {stranger->url("/photo.jpg"), "", "", platform::NSURLErrorServerCertificateUntrusted,
       "certificate is not trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    LinkDownload::Limits limits;
    limits.timeout = c.timeout;
    limits.maximumLength = kLimit;
    // Counts the calls that hand over a task. Exactly one is expected per download, also when it
    // is redirected or refused.
    int transfers = 0;
    NSErrorPtr error;
    const auto staged = LinkDownload::stage(
        *NSURL::URLWithString(c.link), folder.URLByAppendingPathComponent(".receiving"), limits,
        [&](const auto& task) { transfers += task ? 1 : 0; }, error);
    EXPECT_EQ(transfers, 1);
    if (c.staged.empty()) {
      EXPECT_FALSE(staged);
      ASSERT_TRUE(error);
      // The row with code 0 skips the domain check and is judged by its message alone.
      if (c.code != 0) {
        EXPECT_TRUE(error->is(platform::NSURLErrorDomain, c.code)) << error->description();
      }
      EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos)
          << error->localizedDescription();
      // An exact comparison, so a remaining .receiving file would fail it as well.
      EXPECT_EQ(leftovers(), std::set<std::string>{"1"});
      continue;
    }
    ASSERT_TRUE(staged) << (error ? error->description() : "");
    EXPECT_FALSE(error);
    EXPECT_EQ(*staged, folder.URLByAppendingPathComponent(c.staged));
    EXPECT_EQ(TestFiles::read(staged->path()), c.bytes);
    EXPECT_EQ(leftovers(), (std::set<std::string>{"1", "1/" + c.staged}));
    // The folder has to be empty again, since the next row compares its whole contents.
    ASSERT_TRUE(NSFileManager::defaultManager()->removeItemAtURL(*staged));
  }
}

// A download that cannot be written says why. The file-size limit stands in for a full disk:
// writes past it fail with EFBIG as writes to a full disk fail with ENOSPC.
TEST_F(LinkDownloadStagingTest, ADownloadThatCannotBeWrittenSaysWhy) {
  Answer large = Answer::of(200, picture("photo.jpg"));
  large.filler = 1 << 20;
  // Started before the limit is lowered, because a process started later would inherit it.
  auto server = LoopbackServer::start({{"/big.jpg", large}}, authority->issue({"127.0.0.1"}));
  ASSERT_TRUE(server) << "no python3";
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
  // download can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  // Only the soft limit drops, to 65536 bytes. The hard limit stays, so the old value can be set
  // again without privileges. The 1 MiB of filler is sure to pass it.
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  NSErrorPtr error;
  const auto staged = LinkDownload::stage(
      *NSURL::URLWithString(server->url("/big.jpg")),
      folder.URLByAppendingPathComponent(".receiving"), LinkDownload::Limits(), [](const auto&) {},
      error);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  // Both settings apply to the whole process, so they are put back before the checks, where a
  // failed ASSERT would leave the test early.
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(staged);
  ASSERT_TRUE(error);
  // The part after the colon is the system's own text for EFBIG.
  EXPECT_EQ(error->localizedDescription(), "The download could not be stored: File too large");
  EXPECT_EQ(leftovers(), std::set<std::string>{"1"});
}

}  // namespace
}  // namespace lumetra
