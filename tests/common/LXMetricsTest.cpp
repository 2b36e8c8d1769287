/*
 * Turns metric numbers, the language and the processor name into expected results and compares
 * them with what LXMetrics does. The fixture points the shared session at a local server, and the
 * tests read back the paths that arrive there. Since a request that should not exist cannot be
 * waited for, tests send a known metric last and check that it directly follows the expected ones.
 * The processor mapping needs no server and is tested outside the fixture.
 */
#include "common/LXMetrics.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <climits>
#include <filesystem>
#include <set>

#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/ScopedSharedURLSession.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TestCertificateAuthority.h"

namespace lumetra {
namespace {

using platform::testing::LoopbackServer;

// The host of every endpoint, as the table names it.
std::string metricsHost() {
  const std::string address = gMetricsURLs[1];
  const size_t start = address.find("://") + 3;
  return address.substr(start, address.find('/', start) - start);
}

std::string pathOf(int metric) {
  const std::string address = gMetricsURLs[metric];
  return address.substr(address.find('/', address.find("://") + 3));
}

// The product's endpoints, answered by an https server on this machine that holds a certificate for
// their host from an authority made for the test; the shared session routes the host there and
// trusts that authority, and verifies everything as it always does.
class LXMetricsTest : public ::testing::Test {
 protected:
  // The authority and certificate are made once and shared by the tests of the suite. A missing
  // authority is not reported here: SetUp asserts it before touching the identity.
  static void SetUpTestSuite() {
    s_authority = platform::testing::TestCertificateAuthority::make();
    if (s_authority)
      s_identity = s_authority->issue({metricsHost()});
  }
  static void TearDownTestSuite() {
    s_identity.reset();
    s_authority.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(s_authority) << "no openssl tool";
    m_server = LoopbackServer::start({}, *s_identity);
    ASSERT_TRUE(m_server) << "no python3 to run the loopback server";
    platform::NSURLSessionConfiguration configuration;
    // The route needs the server's port, so the server has to be started before the session is
    // configured.
    configuration.hostRoutes = {{metricsHost(), "127.0.0.1", m_server->port()}};
    configuration.trustedCertificatesFile = s_authority->certificateFile();
    m_session.emplace(configuration);
  }

  // The paths requested so far, in the order the queue sent them, once `count` have arrived.
  std::vector<std::string> requested(size_t count) {
    // The server keeps its requests for the whole test, so a test that calls this repeatedly
    // passes the running total and gets the earlier paths back too.
    std::vector<std::string> paths;
    for (const auto& request : m_server->waitForRequests(count))
      paths.push_back(request.target);
    return paths;
  }

  static inline std::unique_ptr<platform::testing::TestCertificateAuthority> s_authority;
  static inline std::optional<platform::testing::TLSIdentity> s_identity;
  // Members are destroyed in reverse order, so the scoped session ends before the server it routes
  // to.
  std::unique_ptr<LoopbackServer> m_server;
  std::optional<platform::testing::ScopedSharedURLSession> m_session;
};

TEST_F(LXMetricsTest, TheTableHoldsOneAddressOfOurOwnPerMetric) {
  EXPECT_STREQ(gMetricsURLs[0], "");
  std::set<std::string> distinct;
  for (int metric = 1; metric <= 64; ++metric) {
    const std::string address = gMetricsURLs[metric];
    EXPECT_EQ(address.size(), 22u) << metric;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(address.rfind("https://" + metricsHost() + "/", 0), 0u) << address;
    distinct.insert(address);
  }
  // A repeated address would collapse in the set and leave fewer than 64. The table itself has 65
  // entries because index 0 is the empty one.
  EXPECT_EQ(distinct.size(), 64u);
  EXPECT_EQ(std::size(gMetricsURLs), 65u);
}

TEST_F(LXMetricsTest, EveryNumberWithAnEndpointIsRequestedInQueueOrderAndNothingElseIs) {
  const auto metrics = LXMetrics::sharedMetrics();
  EXPECT_EQ(metrics, LXMetrics::sharedMetrics());
  // 0 selects the empty entry, 65 is one past the last index, and the two extremes would expose
  // careless index arithmetic. These calls come first, so a request caused by one of them would
  // arrive ahead of metric 1 and shift the comparison below.
  for (int32_t outside : {0, -1, 65, INT32_MIN, INT32_MAX})
    metrics->logMetricsType(outside);
  metrics->logMetricURLString("not an address");
  metrics->logMetricURLString("");
  metrics->logProcessor();
  for (int metric = 1; metric <= 64; ++metric)
    metrics->logMetricsType(metric);

  const auto requests = m_server->waitForRequests(64);
  ASSERT_EQ(requests.size(), 64u);
  for (int metric = 1; metric <= 64; ++metric) {
    const auto& request = requests[metric - 1];
    EXPECT_EQ(request.target, pathOf(metric));
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Host"), metricsHost());
    // A plain request: no body, nothing about caching, nothing conditional.
    for (const auto& [name, value] : request.headers) {
      static const std::set<std::string> plain = {"Host", "Accept"};
      EXPECT_TRUE(plain.count(name)) << name << ": " << value;
    }
  }
}

TEST_F(LXMetricsTest, LogProcessorSendsNothing) {
  LXMetrics::sharedMetrics()->logProcessor();
  LXMetrics::sharedMetrics()->logMetricsType(
      1);  // a marker: it leaves the queue after anything sent before it
  EXPECT_EQ(requested(1), std::vector<std::string>{pathOf(1)});
}

TEST_F(LXMetricsTest, TheLanguageIsReportedAndJapanOnceMore) {
  platform::testing::ScopedTemporaryDirectory folder;
  struct Case {
    std::string localization;
    std::string locale;  // LANG
    std::vector<int> metrics;
  };
  // The localization picks the first number, and the region JP in the locale adds 56 after it. So
  // "ja" with ja_JP gives 56 twice, "en" with en_JP gives 50 and then 56, and "ja" with de_DE
  // gives 56 once. Korean and Brazilian Portuguese share 57.
  const Case cases[] = {
      {"de", "de_DE.UTF-8", {52}},
      {"en", "en_GB.UTF-8", {50}},
      {"fr", "fr_CA.UTF-8", {51}},
      {"es", "es_MX.UTF-8", {53}},
      {"zh-Hans", "zh_CN.UTF-8", {54}},
      {"zh-HK", "zh_HK.UTF-8", {55}},
      {"ja", "ja_JP.UTF-8", {56, 56}},
      {"en", "en_JP.UTF-8", {50, 56}},
      {"ja", "de_DE.UTF-8", {56}},
      {"ko", "ko_KR.UTF-8", {57}},
      {"pt-BR", "pt_BR.UTF-8", {57}},
      {"ko", "ja_JP", {57, 56}},
      // "_JP" with another part after it is not the region Japan.
      {"de", "de_JP_TRADITIONAL.UTF-8", {52}},
      {"ko", "ja_JP_TRADITIONAL", {57}},
  };
  // Grows across the cases and is never cleared, to match the server's own growing list.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const std::string bundle = folder.file(c.localization);
    // The bundle holds one localization, the one the case is about. Some localizations occur in
    // several cases, and create_directories accepts a folder that is already there.
    std::filesystem::create_directories(bundle + "/strings/" + c.localization);
    {
      platform::testing::ScopedEnvironment environment;
      // LC_ALL and LC_MESSAGES take precedence over LANG, so a value left over from the
      // developer's shell could override the case.
      environment.unset("LC_ALL")
          .unset("LC_MESSAGES")
          .set("LANG", c.locale)
          .set("LANGUAGE", c.localization);
      platform::testing::ScopedMainBundle mainBundle("com.example.tests", bundle);
      // Reported through the shared instance whichever receives the call.
      LXMetrics().logLanguage();
    }
    for (int metric : c.metrics)
      expected.push_back(pathOf(metric));
    EXPECT_EQ(requested(expected.size()), expected) << c.localization << " in " << c.locale;
  }
  // Nothing more than that was sent.
  LXMetrics::sharedMetrics()->logMetricsType(1);
  // No case above expects metric 1, so finding it right after the running total shows that no
  // extra request came between.
  expected.push_back(pathOf(1));
  EXPECT_EQ(requested(expected.size()), expected);
}

TEST(LXMetricsProcessorTest, OnlyExactlyX86_64IsOneAndAnyArmIsTwo) {
  struct Case {
    std::optional<std::string> machine;
    uint64_t type;
  };
  // The match for 1 is exact, so "x86_64h" gives 0. The match for 2 is a case-sensitive search for
  // "arm" anywhere, so "x86_64arm" gives 2 while "ARM64" and "aarch64" give 0. No name at all also
  // gives 0.
  const Case cases[] = {
      {"x86_64", 1},  {"x86_64h", 0},   {"x86_64_v2", 0}, {"arm64", 2},      {"armv7l", 2},
      {"arm64e", 2},  {"x86_64arm", 2}, {"aarch64", 0},   {"ARM64", 0},      {"iPhone14,2", 0},
      {"iPad8,1", 0}, {"i686", 0},      {"", 0},          {std::nullopt, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LXMetrics::processorTypeForMachine(c.machine), c.type)
        << c.machine.value_or("(none)");

  utsname identification{};
  ASSERT_EQ(::uname(&identification), 0);
  // Both sides use the machine's real name, so the test holds on whatever processor it runs.
  EXPECT_EQ(LXMetrics().processorType(),
            LXMetrics::processorTypeForMachine(std::string(identification.machine)));
}

}  // namespace
}  // namespace lumetra
