#include "platform/dispatch/Dispatcher.h"

#include <algorithm>
#include <future>
#include <thread>

#include "platform/base/Check.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/MainThread.h"

namespace platform {

namespace {
thread_local const DispatchQueue* t_currentQueue = nullptr;

// Item providers and the photo library block on files; the pool grows rather than let a blocked
// thread hold up the queues behind it.
constexpr int kMaxWorkers = 64;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const DispatchQueue* queue)
      : m_previous(std::exchange(t_currentQueue, queue)) {}
  ~CurrentQueueScope() { t_currentQueue = m_previous; }

 private:
  const DispatchQueue* m_previous;
};
}  // namespace

bool DispatchQueue::isCurrent() const {
  if (t_currentQueue)
    return t_currentQueue == this;
  return m_kind == Kind::Main && isMainThread();
}

Dispatcher& Dispatcher::shared() {
  static NoDestructor<Dispatcher> dispatcher;
  return *dispatcher;
}

Dispatcher::Dispatcher()
    : m_clock(std::make_shared<SystemClock>()),
      m_mainQueue(std::make_shared<DispatchQueue>(DispatchQueue::Kind::Main, "main")),
      m_globalQueue(std::make_shared<DispatchQueue>(DispatchQueue::Kind::Concurrent, "global")) {}

TimePoint Dispatcher::now() const {
  std::lock_guard lock(m_mutex);
  return m_clock->now();
}

std::shared_ptr<Clock> Dispatcher::clock() const {
  std::lock_guard lock(m_mutex);
  return m_clock;
}

void Dispatcher::resetWithClock(std::shared_ptr<Clock> clock) {
  std::deque<DispatchTask> droppedTasks;
  decltype(m_timers) droppedTimers;
  {
    std::lock_guard lock(m_mutex);
    LX_CHECK(m_pendingWork == 0);
    m_clock = std::move(clock);
    droppedTasks.swap(m_mainTasks);
    droppedTimers.swap(m_timers);
  }
  // The dropped closures are destroyed outside the lock: their captures may post.
}

void Dispatcher::post(DispatchQueue& queue, DispatchTask task) {
  std::lock_guard lock(m_mutex);
  postLocked(queue, std::move(task));
}

void Dispatcher::postLocked(DispatchQueue& queue, DispatchTask task) {
  switch (queue.m_kind) {
    case DispatchQueue::Kind::Main:
      m_mainTasks.push_back(std::move(task));
      wakeMainLocked();
      return;
    case DispatchQueue::Kind::Serial:
      ++m_pendingWork;
      if (const auto callers = m_syncCallers.find(&queue); callers != m_syncCallers.end()) {
        // Callers of sync waiting for a free queue come before this item: they take their place
        // in line, so a stream of posted items never keeps them out.
        for (SyncCaller* caller : callers->second.waitingForFree) {
          queue.m_pending.push_back(nullptr);
          callers->second.inLine.push_back(caller);
        }
        callers->second.waitingForFree.clear();
      }
      queue.m_pending.push_back(std::move(task));
      if (!queue.m_scheduled) {
        queue.m_scheduled = true;
        scheduleLocked(Job{queue.shared_from_this(), nullptr});
      }
      return;
    case DispatchQueue::Kind::Concurrent:
      ++m_pendingWork;
      scheduleLocked(Job{nullptr, std::move(task)});
      return;
  }
}

void Dispatcher::beginOutsideWork() {
  std::lock_guard lock(m_mutex);
  ++m_pendingWork;
}

void Dispatcher::endOutsideWork() {
  std::lock_guard lock(m_mutex);
  LX_CHECK(m_pendingWork > 0);
  if (--m_pendingWork == 0)
    wakeMainLocked();
}

void Dispatcher::postAfter(DispatchQueue& queue, Duration delay, DispatchTask task) {
  std::lock_guard lock(m_mutex);
  m_timers.push(Timer{m_clock->now() + std::max(delay, Duration::zero()), m_timerSequence++,
                      queue.shared_from_this(),
                      std::make_shared<DispatchTask>(std::move(task))});
  wakeMainLocked();
}

void Dispatcher::scheduleLocked(Job job) {
  m_jobs.push_back(std::move(job));
  // Every queued job needs a waiting worker of its own: a worker already woken for an earlier job
  // cannot take this one too, and the others may be blocked for good (a sync waiting on a queue
  // whose turn is this very job).
  if (m_jobs.size() > static_cast<size_t>(m_idleWorkers) && m_workers < kMaxWorkers) {
    ++m_workers;
    std::thread([this] { workerLoop(); }).detach();
  }
  m_poolWake.notify_one();
}

void Dispatcher::workerLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idleWorkers;
    m_poolWake.wait(lock, [this] { return !m_jobs.empty(); });
    --m_idleWorkers;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (job.serialQueue) {
      DispatchTask task = std::move(job.serialQueue->m_pending.front());
      job.serialQueue->m_pending.pop_front();
      lock.unlock();
      {
        CurrentQueueScope scope(job.serialQueue.get());
        task();
        task = nullptr;
      }
      lock.lock();
      finishSerialItem(*job.serialQueue);
    } else {
      lock.unlock();
      {
        CurrentQueueScope scope(m_globalQueue.get());
        job.task();
        job.task = nullptr;
      }
      lock.lock();
    }
    if (--m_pendingWork == 0)
      wakeMainLocked();
  }
}

// Lock held. The queue hands its next item to the pool or to the caller of sync whose turn it is,
// or becomes free.
void Dispatcher::finishSerialItem(DispatchQueue& queue) {
  const auto callers = m_syncCallers.find(&queue);
  if (queue.m_pending.empty()) {
    queue.m_scheduled = false;
    if (callers != m_syncCallers.end() && !callers->second.waitingForFree.empty())
      callers->second.waitingForFree.front()->wake.notify_one();
  } else if (!queue.m_pending.front()) {
    queue.m_pending.pop_front();
    SyncCaller* next = callers->second.inLine.front();
    callers->second.inLine.pop_front();
    next->handedOver = true;
    next->wake.notify_one();
  } else {
    scheduleLocked(Job{queue.shared_from_this(), nullptr});
  }
}

void Dispatcher::takeSerialQueueLocked(DispatchQueue& queue, std::unique_lock<std::mutex>& lock) {
  if (!queue.m_scheduled) {
    queue.m_scheduled = true;
    return;
  }
  SyncCaller caller;
  SyncCallers& callers = m_syncCallers[&queue];
  if (queue.m_pending.empty()) {
    callers.waitingForFree.push_back(&caller);
  } else {
    queue.m_pending.push_back(nullptr);
    callers.inLine.push_back(&caller);
  }
  caller.wake.wait(lock, [&] { return caller.handedOver || !queue.m_scheduled; });
  if (!caller.handedOver) {
    // Found free: taken before anyone else could.
    queue.m_scheduled = true;
    auto& waiting = callers.waitingForFree;
    waiting.erase(std::find(waiting.begin(), waiting.end(), &caller));
  }
  if (callers.waitingForFree.empty() && callers.inLine.empty())
    m_syncCallers.erase(&queue);
}

void Dispatcher::runSync(DispatchQueue& queue, DispatchTask task) {
  LX_CHECK(!queue.isCurrent());  // would wait for itself
  switch (queue.m_kind) {
    case DispatchQueue::Kind::Concurrent: {
      CurrentQueueScope scope(&queue);
      task();
      return;
    }
    case DispatchQueue::Kind::Main: {
      std::promise<void> ran;
      auto finished = ran.get_future();
      post(queue, [&task, &ran] {
        task();
        ran.set_value();
      });
      finished.wait();
      return;
    }
    case DispatchQueue::Kind::Serial:
      break;
  }

  // The item runs on the calling thread once the queue is its own: a caller never needs another
  // thread, so callers blocked on a busy queue can never starve the pool that would free it.
  std::unique_lock lock(m_mutex);
  takeSerialQueueLocked(queue, lock);
  lock.unlock();
  {
    CurrentQueueScope scope(&queue);
    task();
    task = nullptr;
  }
  lock.lock();
  finishSerialItem(queue);
}

bool Dispatcher::runMainUntil(const std::function<bool()>& done,
                              std::optional<TimePoint> horizon) {
  LX_CHECK_MAIN_THREAD();
  CurrentQueueScope scope(m_mainQueue.get());
  for (;;) {
    if (done && done())
      return true;
    std::unique_lock lock(m_mutex);
    while (!m_timers.empty() && m_timers.top().deadline <= m_clock->now()) {
      Timer timer = m_timers.top();
      m_timers.pop();
      postLocked(*timer.queue, std::move(*timer.task));
    }
    if (!m_mainTasks.empty()) {
      DispatchTask task = std::move(m_mainTasks.front());
      m_mainTasks.pop_front();
      const std::shared_ptr<MainLoopDriver> driver = m_driver;
      lock.unlock();
      task();
      // A long run of main work must not freeze the window: its events come in between.
      if (driver)
        driver->dispatchReady();
      continue;
    }
    const bool virtualTime = m_clock->isVirtual();
    if (m_pendingWork > 0) {
      if (virtualTime || m_timers.empty())
        waitMainLocked(lock, std::nullopt);
      else
        waitMainLocked(lock, m_timers.top().deadline - m_clock->now());
      continue;
    }
    if (m_timers.empty())
      return false;
    const TimePoint next = m_timers.top().deadline;
    if (horizon && next > *horizon)
      return false;
    if (virtualTime)
      m_clock->advanceTo(next);
    else
      waitMainLocked(lock, next - m_clock->now());
  }
}

void Dispatcher::setMainLoopDriver(std::shared_ptr<MainLoopDriver> driver) {
  LX_CHECK_MAIN_THREAD();
  std::lock_guard lock(m_mutex);
  m_driver = std::move(driver);
}

void Dispatcher::wakeMainLocked() {
  m_mainWake.notify_all();
  if (m_driver)
    m_driver->wake();
}

void Dispatcher::waitMainLocked(std::unique_lock<std::mutex>& lock, std::optional<Duration> timeout) {
  if (!m_driver) {
    if (timeout)
      m_mainWake.wait_for(lock, *timeout);
    else
      m_mainWake.wait(lock);
    return;
  }
  // The driver is only replaced on the main thread, which is this one: it outlives the wait.
  const std::shared_ptr<MainLoopDriver> driver = m_driver;
  lock.unlock();
  driver->waitAndDispatch(timeout);
  lock.lock();
}

size_t Dispatcher::timerCount() const {
  std::lock_guard lock(m_mutex);
  return m_timers.size();
}

void Dispatcher::runMainUntilIdle() {
  runMainUntil(nullptr, now());
}

}  // namespace platform
