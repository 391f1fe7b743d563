// One background thread that runs short callbacks at given times. Used for
// context deadlines and other timers that must not cost a thread each.
//
// The thread starts with the first timer, through the starter the queue was
// given (the process Env's, so that a test can refuse it). A refused start
// fails that Schedule with the reason, and the next Schedule tries again:
// the caller answers an error instead of the process ending.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_starter.h"

namespace zorv::base {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // `start` is called for the thread only; what it starts threads with
  // must outlive the queue's first timer.
  explicit TimerQueue(ThreadStarter start);
  // Ends the thread (a callback running now finishes first). A queue that
  // goes away on its own thread (its last owner was a context a callback
  // released) lets the thread end by itself.
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // The queue of contexts whose root was given none (tests, tools); its
  // thread is a plain std::thread, and a refused start is still an error.
  static std::shared_ptr<TimerQueue> Default();

  // Runs fn on the queue's thread at `when`. Callbacks must be quick.
  // Fails with "cannot start the timer thread: <why>" when the thread is
  // not running yet and cannot start.
  Result<uint64_t> Schedule(Clock::time_point when, std::function<void()> fn);
  // Returns false when the timer already ran or was cancelled. A callback that
  // is running right now finishes before Cancel returns, unless Cancel is
  // called from inside that callback.
  bool Cancel(uint64_t handle);

 private:
  // What the thread works on: shared with it, so that it can outlive the
  // queue that lets it go on its own thread.
  struct Core;

  std::shared_ptr<Core> core_;
};

}  // namespace zorv::base
