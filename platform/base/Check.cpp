/*
 * Writes the failed condition and its place to stderr, flushes, then aborts, so control never
 * returns.
 */
#include "platform/base/Check.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void checkFailed(const char* file, int line, const char* function, const char* condition) {
  std::fprintf(stderr, "*** Assertion failure in %s, %s:%d: %s\n", function, file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace platform
