#include "base/timer_queue.h"

namespace zorv::base {

TimerQueue& TimerQueue::Global() {
  static TimerQueue queue;
  return queue;
}

TimerQueue::TimerQueue() : thread_([this] { Run(); }) {}

TimerQueue::~TimerQueue() {
  {
    MutexLock lock(mu_);
    stop_ = true;
  }
  cv_.SignalAll();
  thread_.join();
}

uint64_t TimerQueue::Schedule(Clock::time_point when, std::function<void()> fn) {
  uint64_t handle;
  {
    MutexLock lock(mu_);
    handle = next_handle_++;
    timers_.emplace(handle, std::make_pair(when, std::move(fn)));
    by_time_.emplace(when, handle);
  }
  cv_.SignalAll();
  return handle;
}

bool TimerQueue::Cancel(uint64_t handle) {
  MutexLock lock(mu_);
  auto it = timers_.find(handle);
  if (it == timers_.end()) {
    if (running_ == handle && std::this_thread::get_id() != thread_.get_id()) {
      running_done_.Wait(mu_, [&]() REQUIRES(mu_) { return running_ != handle; });
    }
    return false;
  }
  auto range = by_time_.equal_range(it->second.first);
  for (auto t = range.first; t != range.second; ++t) {
    if (t->second == handle) {
      by_time_.erase(t);
      break;
    }
  }
  timers_.erase(it);
  return true;
}

void TimerQueue::Run() {
  MutexLock lock(mu_);
  while (!stop_) {
    if (by_time_.empty()) {
      cv_.Wait(mu_);
      continue;
    }
    auto first = by_time_.begin();
    if (first->first > Clock::now()) {
      // A copy: Cancel may free the node while we wait, and the wait reads
      // the time again on waking.
      const Clock::time_point due = first->first;
      cv_.WaitUntil(mu_, due);
      continue;
    }
    uint64_t handle = first->second;
    by_time_.erase(first);
    auto node = timers_.extract(handle);
    running_ = handle;
    lock.Unlock();
    node.mapped().second();
    lock.Lock();
    running_ = 0;
    running_done_.SignalAll();
  }
}

}  // namespace zorv::base
