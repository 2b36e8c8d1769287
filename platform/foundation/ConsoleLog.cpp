#include "platform/foundation/ConsoleLog.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/NoDestructor.h"
#include "platform/base/PosixFile.h"

namespace platform {

namespace {

std::mutex gSinkLock;
// Guarded by gSinkLock; null: standard error.
std::shared_ptr<const ConsoleLog::Sink>& sinkSlot() {
  static NoDestructor<std::shared_ptr<const ConsoleLog::Sink>> slot;
  return *slot;
}

void writeToStandardError(std::string_view line) {
  // One write per line, so lines of several threads or processes never interleave mid-line.
  std::string text(line);
  text += '\n';
  // A closed or full standard error loses the line; logging must not stop the program.
  static_cast<void>(PosixFile::writeAll(STDERR_FILENO, text.data(), text.size()));
}

}  // namespace

void ConsoleLog::write(std::string_view line) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(gSinkLock);
    sink = sinkSlot();
  }
  if (sink)
    (*sink)(line);
  else
    writeToStandardError(line);
}

ConsoleLog::Sink ConsoleLog::setSink(Sink sink) {
  std::shared_ptr<const Sink> replacement = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(gSinkLock);
  std::shared_ptr<const Sink> previous = std::exchange(sinkSlot(), std::move(replacement));
  return previous ? *previous : Sink();
}

}  // namespace platform
