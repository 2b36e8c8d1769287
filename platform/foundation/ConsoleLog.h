#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The platform's console log: one line per message, no levels. Lines go to standard error unless a
// sink has been installed: a program's display takes them so that they never tear what it draws,
// and tests record them. Safe from any thread; a line is written whole. The sink is called on the
// writing thread, with no lock of the log held.
class ConsoleLog {
 public:
  using Sink = std::function<void(std::string_view line)>;

  static void write(std::string_view line);
  // Sends every following line to `sink` (an empty sink means standard error again) and answers
  // the sink it replaces, so that the caller can put it back. A line being written while the
  // sink changes still reaches one of the two.
  static Sink setSink(Sink sink);
};

}  // namespace platform
