// Writes COUNT integers into the user-defaults suite SUITE, one change at a time, under the keys
// PREFIX0 … PREFIX<COUNT-1> (the value of each is its number): one of the programs that
// NSUserDefaultsTest runs at the same moment on one suite.
#include <cstdlib>
#include <string>

#include "platform/foundation/NSUserDefaults.h"

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  const std::string prefix = argv[2];
  const int count = std::atoi(argv[3]);
  const auto defaults = platform::NSUserDefaults::initWithSuiteName(argv[1]);
  if (!defaults)
    return 2;
  for (int i = 0; i < count; ++i)
    defaults->setInteger(i, prefix + std::to_string(i));
  return 0;
}
