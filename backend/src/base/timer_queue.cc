#include "base/timer_queue.h"

#include <utility>

namespace zorv::base {

struct TimerQueue::Core : std::enable_shared_from_this<Core> {
  explicit Core(ThreadStarter start) : start(std::move(start)) {}

  Result<uint64_t> Schedule(Clock::time_point when, std::function<void()> fn) EXCLUDES(mu);
  bool Cancel(uint64_t handle) EXCLUDES(mu);
  // Tells the thread to end and hands it over (not joinable when it never
  // started).
  std::thread Stop() EXCLUDES(mu);
  void Run() EXCLUDES(mu);
  Status StartThreadLocked() REQUIRES(mu);

  const ThreadStarter start;
  Mutex mu;
  CondVar cv;  // signalled on a new timer and on stop
  std::multimap<Clock::time_point, uint64_t> by_time GUARDED_BY(mu);
  std::map<uint64_t, std::pair<Clock::time_point, std::function<void()>>> timers GUARDED_BY(mu);
  uint64_t next_handle GUARDED_BY(mu) = 1;
  uint64_t running GUARDED_BY(mu) = 0;  // the handle whose callback runs now
  CondVar running_done;
  bool stop GUARDED_BY(mu) = false;
  std::thread thread GUARDED_BY(mu);
  std::thread::id thread_id GUARDED_BY(mu);
};

std::shared_ptr<TimerQueue> TimerQueue::Default() {
  static const std::shared_ptr<TimerQueue> queue = std::make_shared<TimerQueue>(StartStdThread);
  return queue;
}

TimerQueue::TimerQueue(ThreadStarter start) : core_(std::make_shared<Core>(std::move(start))) {}

TimerQueue::~TimerQueue() {
  std::thread thread = core_->Stop();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // it holds the core and ends once this callback returns
  } else {
    thread.join();
  }
}

Result<uint64_t> TimerQueue::Schedule(Clock::time_point when, std::function<void()> fn) {
  return core_->Schedule(when, std::move(fn));
}

bool TimerQueue::Cancel(uint64_t handle) { return core_->Cancel(handle); }

Status TimerQueue::Core::StartThreadLocked() {
  if (thread.joinable()) return Ok();
  // The thread holds the core: it may outlive the queue (see ~TimerQueue).
  Result<std::thread> started = start([self = shared_from_this()] { self->Run(); });
  if (!started.ok()) return Error::Wrap("cannot start the timer thread", started.error());
  thread = std::move(started).value();
  thread_id = thread.get_id();
  return Ok();
}

Result<uint64_t> TimerQueue::Core::Schedule(Clock::time_point when, std::function<void()> fn) {
  uint64_t handle;
  {
    MutexLock lock(mu);
    if (Status started = StartThreadLocked(); !started.ok()) return started.error();
    handle = next_handle++;
    timers.emplace(handle, std::make_pair(when, std::move(fn)));
    by_time.emplace(when, handle);
  }
  cv.SignalAll();
  return handle;
}

bool TimerQueue::Core::Cancel(uint64_t handle) {
  MutexLock lock(mu);
  auto it = timers.find(handle);
  if (it == timers.end()) {
    if (running == handle && std::this_thread::get_id() != thread_id) {
      running_done.Wait(mu, [&]() REQUIRES(mu) { return running != handle; });
    }
    return false;
  }
  auto range = by_time.equal_range(it->second.first);
  for (auto t = range.first; t != range.second; ++t) {
    if (t->second == handle) {
      by_time.erase(t);
      break;
    }
  }
  timers.erase(it);
  return true;
}

std::thread TimerQueue::Core::Stop() {
  std::thread stopped;
  {
    MutexLock lock(mu);
    stop = true;
    stopped = std::move(thread);
  }
  cv.SignalAll();
  return stopped;
}

void TimerQueue::Core::Run() {
  MutexLock lock(mu);
  while (!stop) {
    if (by_time.empty()) {
      cv.Wait(mu);
      continue;
    }
    auto first = by_time.begin();
    if (first->first > Clock::now()) {
      // A copy: Cancel may free the node while we wait, and the wait reads
      // the time again on waking.
      const Clock::time_point due = first->first;
      cv.WaitUntil(mu, due);
      continue;
    }
    uint64_t handle = first->second;
    by_time.erase(first);
    auto node = timers.extract(handle);
    running = handle;
    lock.Unlock();
    node.mapped().second();
    // The callback's captures go here, outside the lock: releasing them may
    // end a context, which cancels its own timer.
    node = {};
    lock.Lock();
    running = 0;
    running_done.SignalAll();
  }
}

}  // namespace zorv::base
