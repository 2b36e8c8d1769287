#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/base/MoveOnlyFunction.h"
#include "platform/dispatch/Clock.h"

namespace platform {

class Dispatcher;
using DispatchTask = MoveOnlyFunction<void()>;

// A queue of work items. The main queue runs on the thread that runs the main run loop, one item at
// a time in posting order. A serial queue runs one item at a time, in order, on a pool thread. The
// global queue runs its items concurrently on pool threads.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Main, Serial, Concurrent };

  static std::shared_ptr<DispatchQueue> main();
  static std::shared_ptr<DispatchQueue> global();
  static std::shared_ptr<DispatchQueue> createSerial(std::string label);

  // Posts `task` and returns at once; it never runs inline.
  void async(DispatchTask task);
  // Posts `task` once `delay` has passed on the dispatcher's clock. The main run loop keeps the
  // timers, so delayed work fires only while a main run loop runs.
  void asyncAfter(Duration delay, DispatchTask task);
  // Runs `task` on the calling thread and returns after it has run. On a serial queue it runs once
  // the queue is the caller's own: after every earlier item and before any later one. It never
  // needs a pool thread, so any number of pool items may wait in it at once. Calling it from the
  // queue's own work would wait forever, and stops the process instead.
  void sync(DispatchTask task);

  const std::string& label() const { return m_label; }
  Kind kind() const { return m_kind; }
  // True while the calling thread runs an item of this queue. The main queue is also current on
  // the main thread whenever that runs no other queue's item, before its run loop starts too.
  bool isCurrent() const;

  DispatchQueue(Kind kind, std::string label);

 private:
  friend class Dispatcher;
  const Kind m_kind;
  const std::string m_label;
  // Serial queues only; guarded by the dispatcher's lock.
  std::deque<DispatchTask> m_pending;
  bool m_scheduled = false;
};

}  // namespace platform
