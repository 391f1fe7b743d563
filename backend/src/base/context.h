// A Context tells the tasks working for one request, socket, connection or
// activity when to stop: it ends once, by Cancel(), by its deadline passing,
// or when its parent ends. Waiting on it is cheap and never busy-loops.
//
// Deadlines are kept by the timer queue of the context's root, which its
// children share: the process's assembly gives its roots one whose thread
// starts through the process Env. A root given none uses
// TimerQueue::Default().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/mutex.h"

namespace zorv::base {

class Context;
class TimerQueue;
using ContextPtr = std::shared_ptr<Context>;
using Clock = std::chrono::steady_clock;

class Context : public std::enable_shared_from_this<Context> {
 public:
  // A context that never ends by itself.
  static ContextPtr Background();
  // A context without a parent that ends only by Cancel() or its deadline:
  // the start of a tree its owner ends (the server's root, a connection's).
  // The deadlines of the tree run on `timers`; none: TimerQueue::Default().
  static ContextPtr NewRoot(std::shared_ptr<TimerQueue> timers = nullptr);
  static ContextPtr WithCancel(const ContextPtr& parent);
  // A child that also ends at its deadline (or its parent's, when that is
  // earlier). Fails, and nothing is made, when the timer queue's thread is
  // not running and cannot start: "cannot start the timer thread: <why>".
  static Result<ContextPtr> WithTimeout(const ContextPtr& parent, Clock::duration timeout);
  static Result<ContextPtr> WithDeadline(const ContextPtr& parent, Clock::time_point deadline);

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Ends the context and its children. Safe to call more than once.
  void Cancel() EXCLUDES(mu_);
  bool Done() const;
  // "context canceled" or "context deadline exceeded" once ended, else empty.
  std::string Err() const EXCLUDES(mu_);
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  // Blocks until the context ends.
  void Wait() const EXCLUDES(mu_);
  // Blocks until the context ends or the timeout passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const EXCLUDES(mu_);

  // Runs fn once when the context ends: at once, on this thread, if it already
  // has. Returns a handle for RemoveOnDone. Callbacks must not block.
  uint64_t OnDone(std::function<void()> fn) EXCLUDES(mu_);
  void RemoveOnDone(uint64_t handle) EXCLUDES(mu_);

  // Public only for std::make_shared; use the factories above.
  struct PrivateTag {};
  explicit Context(PrivateTag) {}

 private:
  void End(bool deadline_passed) EXCLUDES(mu_);
  static ContextPtr MakeChild(const ContextPtr& parent);
  // The queue this context's deadlines run on.
  std::shared_ptr<TimerQueue> Timers() const;

  // Set while the context is made, before anyone else can reach it, and
  // constant after.
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<TimerQueue> timers_;  // inherited from the parent
  // Ties this context to its parent: removed from the parent when destroyed.
  std::weak_ptr<Context> parent_;
  uint64_t parent_handle_ = 0;
  uint64_t timer_handle_ = 0;

  mutable Mutex mu_;
  mutable CondVar cv_;  // signalled when the context ends
  // Written under mu_ (waiters see it with the condition variable); Done()
  // reads it without the lock, as loops ask it for every item.
  std::atomic<bool> done_{false};
  bool deadline_exceeded_ GUARDED_BY(mu_) = false;
  uint64_t next_handle_ GUARDED_BY(mu_) = 1;
  std::map<uint64_t, std::function<void()>> on_done_ GUARDED_BY(mu_);
};

}  // namespace zorv::base
