/*
 * Detaches each thread as it starts, so no caller can join it.
 */
#include "platform/dispatch/DedicatedThread.h"

#include <thread>

namespace platform {

void DedicatedThread::start(MoveOnlyFunction<void()> body) {
  std::thread(std::move(body)).detach();
}

}  // namespace platform
