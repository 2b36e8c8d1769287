#include "platform/dispatch/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace platform {

namespace {
// Constant-initialized, so it is there for code that runs before or after main.
std::atomic<std::thread::id> gMainThread;
}  // namespace

void setMainThread() {
  gMainThread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool isMainThread() {
  const std::thread::id named = gMainThread.load(std::memory_order_acquire);
  if (named == std::thread::id())
    return syscall(SYS_gettid) == getpid();
  return named == std::this_thread::get_id();
}

}  // namespace platform
