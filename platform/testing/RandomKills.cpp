/*
 * Times one complete run of a program, then starts it repeatedly and kills each run after a delay
 * drawn from a seeded generator. The generator carries on from one call to the next, so the same
 * seed gives the same delays only for the same sequence of calls.
 */
#include "platform/testing/RandomKills.h"

#include <signal.h>

#include <algorithm>
#include <utility>

namespace platform::testing {

namespace {
// Far beyond what a killed program needs to end.
constexpr auto kBoundedWait = std::chrono::seconds(60);
}  // namespace

RandomKills::RandomKills(std::string program, std::vector<std::string> arguments)
    : m_program(std::move(program)),
      m_arguments(std::move(arguments)),
      m_seed(std::random_device()()),
      m_random(m_seed) {}

ChildProcess::Outcome RandomKills::runWhole() {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess::Outcome outcome = ChildProcess::run(m_program, m_arguments);
  m_wholeRunTime =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return outcome;
}

bool RandomKills::killAtRandomMoments(int rounds, std::chrono::milliseconds span,
                                      const std::function<bool()>& check) {
  // Both ends are included: a span of 200 ms draws 0 to 200, and a negative span becomes 0 to keep
  // the range valid.
  std::uniform_int_distribution<long> moment(0, std::max<long>(0, span.count()));
  for (int round = 0; round < rounds; ++round) {
    auto child = ChildProcess::spawn(m_program, m_arguments);
    if (!child)
      return false;
    // This wait is also the random delay; a run that ends within it is not counted as killed.
    if (!child->wait(std::chrono::milliseconds(moment(m_random)))) {
      child->kill(SIGKILL);
      ++m_killed;
      if (!child->wait(kBoundedWait))
        return false;
    }
    if (!check())
      break;
  }
  return true;
}

}  // namespace platform::testing
