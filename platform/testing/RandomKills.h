#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace platform::testing {

// Runs a program again and again, killing each run (SIGKILL, as a crash or a power cut would end
// it) at a random moment, so that a test can check after each what the program left behind. The
// seed is random; a test shows it so that a failure can be replayed.
class RandomKills {
 public:
  RandomKills(std::string program, std::vector<std::string> arguments);

  unsigned seed() const { return m_seed; }

  // Runs the program once to its end, and learns how long a whole run lasts.
  ChildProcess::Outcome runWhole();
  std::chrono::milliseconds wholeRunTime() const { return m_wholeRunTime; }

  // Runs the program `rounds` times, each run killed at a random moment of its first `span`
  // unless it ends before; after each, `check` looks at what the run left and answers whether to
  // go on. False when a run could not be started or did not end once killed.
  bool killAtRandomMoments(int rounds, std::chrono::milliseconds span, const std::function<bool()>& check);
  // How many runs were killed; the others ended before their moment came.
  int killed() const { return m_killed; }

 private:
  const std::string m_program;
  const std::vector<std::string> m_arguments;
  const unsigned m_seed;
  std::mt19937 m_random;
  std::chrono::milliseconds m_wholeRunTime{0};
  int m_killed = 0;
};

}  // namespace platform::testing
