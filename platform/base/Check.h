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

// LX_CHECK reporting `text` as the failed condition, for a check whose C++ spelling differs from
// the condition it stands for (a report that must read the same wherever the check is written).
#define LX_CHECK_WITH_TEXT(condition, text)                                   \
  do {                                                                        \
    if (!(condition)) [[unlikely]]                                            \
      ::platform::checkFailed(__FILE__, __LINE__, __func__, text);            \
  } while (0)
