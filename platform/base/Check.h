#pragma once

// Always-on checks for programming errors. A failed check names the place and the condition and
// stops the process: continuing past a broken invariant would corrupt the user's files.
namespace platform {
[[noreturn]] void checkFailed(const char* file, int line, const char* function, const char* condition);
}  // namespace platform

#define LX_CHECK(condition)                                                   \
  do {                                                                        \
    if (!(condition)) [[unlikely]]                                            \
      ::platform::checkFailed(__FILE__, __LINE__, __func__, #condition);      \
  } while (0)
