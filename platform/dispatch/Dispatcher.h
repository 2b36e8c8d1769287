#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoopDriver.h"

namespace platform {

// The engine behind every queue: the main queue's run loop, the timers, and a pool of threads that
// grows when all of its threads are busy. One per process.
//
// Pending work is every item posted to a serial or the global queue that has not finished yet. The
// main run loop only lets time pass (waits for, or on a virtual clock jumps to, the next timer) when
// the main queue is empty and no work is pending, so a test on a virtual clock sees the same order
// of events as a program on the real one, without waiting.
class Dispatcher {
 public:
  static Dispatcher& shared();

  TimePoint now() const;
  std::shared_ptr<Clock> clock() const;
  // Replaces the clock and drops all main-queue work and timers. Only while no run loop runs and
  // no work is pending (a test's set-up and tear-down).
  void resetWithClock(std::shared_ptr<Clock> clock);

  // Runs the main queue on the main thread (the only one that may call it), until
  // `done` answers true (checked between items; true is returned), or until nothing can happen
  // without time passing beyond `horizon` (false is returned). Without a horizon it waits for any
  // timer, however far away. Time passes only when the main queue is empty and no work is pending.
  bool runMainUntil(const std::function<bool()>& done, std::optional<TimePoint> horizon);
  // Runs what is ready and what pending work posts, without letting time pass.
  void runMainUntilIdle();
  // Lets `driver` (a window system's loop) run on the main thread together with the main queue;
  // nullptr returns the main thread to the main queue alone. Main thread, outside the run loop.
  void setMainLoopDriver(std::shared_ptr<MainLoopDriver> driver);
  // Work that runs on no queue but will post to one when it is done (a person answering a
  // dialog that another event loop shows) is pending work from `beginOutsideWork` to its
  // `endOutsideWork`: the run loop waits for it instead of deciding that nothing can happen.
  void beginOutsideWork();
  void endOutsideWork();
  // Delayed items not yet due: what a test counts to see that a periodic chain runs only once.
  size_t timerCount() const;

  const std::shared_ptr<DispatchQueue>& mainQueue() const { return m_mainQueue; }
  const std::shared_ptr<DispatchQueue>& globalQueue() const { return m_globalQueue; }

  void post(DispatchQueue& queue, DispatchTask task);
  void postAfter(DispatchQueue& queue, Duration delay, DispatchTask task);
  void runSync(DispatchQueue& queue, DispatchTask task);

 private:
  friend class NoDestructor<Dispatcher>;
  Dispatcher();

  struct Timer {
    TimePoint deadline;
    uint64_t sequence;  // timers due at the same time fire in the order they were set
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<DispatchTask> task;
    bool operator>(const Timer& other) const {
      return deadline != other.deadline ? deadline > other.deadline : sequence > other.sequence;
    }
  };
  struct Job {
    std::shared_ptr<DispatchQueue> serialQueue;  // drain one item of this queue, or
    DispatchTask task;                           // run this item of the global queue
  };
  // A thread blocked in `sync` until a serial queue is its own.
  struct SyncCaller {
    std::condition_variable wake;
    bool handedOver = false;  // the queue was handed to it at its place in line
  };
  // The callers of `sync` blocked on one serial queue. Only other callers are ahead of those that
  // wait for the queue to be free, so whoever finds it free first takes it, as with a mutex. Those
  // with posted items ahead take their place in line: an empty item in the queue stands for each,
  // and the queue is handed to it when that item's turn comes.
  struct SyncCallers {
    std::deque<SyncCaller*> waitingForFree;
    std::deque<SyncCaller*> inLine;
  };

  void postLocked(DispatchQueue& queue, DispatchTask task);
  void wakeMainLocked();
  // The main thread waits for new main work, finished pending work or `timeout`; lock held,
  // released while waiting.
  void waitMainLocked(std::unique_lock<std::mutex>& lock, std::optional<Duration> timeout);
  void scheduleLocked(Job job);
  void workerLoop();
  void finishSerialItem(DispatchQueue& queue);
  // Blocks until `queue` is the calling thread's own; lock held throughout, released while waiting.
  void takeSerialQueueLocked(DispatchQueue& queue, std::unique_lock<std::mutex>& lock);

  mutable std::mutex m_mutex;
  std::condition_variable m_mainWake;  // main work, a timer, or finished pending work
  std::shared_ptr<MainLoopDriver> m_driver;  // woken with m_mainWake; run on the main thread only
  std::condition_variable m_poolWake;
  std::shared_ptr<Clock> m_clock;
  std::shared_ptr<DispatchQueue> m_mainQueue;
  std::shared_ptr<DispatchQueue> m_globalQueue;
  std::deque<DispatchTask> m_mainTasks;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> m_timers;
  uint64_t m_timerSequence = 0;
  int64_t m_pendingWork = 0;
  std::deque<Job> m_jobs;
  int m_workers = 0;
  int m_idleWorkers = 0;
  std::unordered_map<const DispatchQueue*, SyncCallers> m_syncCallers;  // only while some wait
};

}  // namespace platform
