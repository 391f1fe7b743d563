// One background thread that runs short callbacks at given times. Used for
// context deadlines and other timers that must not cost a thread each.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

#include "base/mutex.h"

namespace zorv::base {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // The process-wide queue; its thread ends when the program exits.
  static TimerQueue& Global();

  TimerQueue();
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs fn on the queue's thread at `when`. Callbacks must be quick.
  uint64_t Schedule(Clock::time_point when, std::function<void()> fn);
  // Returns false when the timer already ran or was cancelled. A callback that
  // is running right now finishes before Cancel returns, unless Cancel is
  // called from inside that callback.
  bool Cancel(uint64_t handle);

 private:
  void Run() EXCLUDES(mu_);

  Mutex mu_;
  CondVar cv_;  // signalled on a new timer and on stop
  std::multimap<Clock::time_point, uint64_t> by_time_ GUARDED_BY(mu_);
  std::map<uint64_t, std::pair<Clock::time_point, std::function<void()>>> timers_ GUARDED_BY(mu_);
  uint64_t next_handle_ GUARDED_BY(mu_) = 1;
  uint64_t running_ GUARDED_BY(mu_) = 0;  // the handle whose callback runs now
  CondVar running_done_;
  bool stop_ GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace zorv::base
