// A Context tells the tasks working for one request, socket, connection or
// activity when to stop: it ends once, by Cancel(), by its deadline passing,
// or when its parent ends. Waiting on it is cheap and never busy-loops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorv::base {

class Context;
using ContextPtr = std::shared_ptr<Context>;
using Clock = std::chrono::steady_clock;

class Context : public std::enable_shared_from_this<Context> {
 public:
  // A context that never ends by itself.
  static ContextPtr Background();
  // A context without a parent that ends only by Cancel() or its deadline:
  // the start of a tree its owner ends (the server's root, a connection's).
  static ContextPtr NewRoot();
  static ContextPtr WithCancel(const ContextPtr& parent);
  static ContextPtr WithTimeout(const ContextPtr& parent, Clock::duration timeout);
  static ContextPtr WithDeadline(const ContextPtr& parent, Clock::time_point deadline);

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Ends the context and its children. Safe to call more than once.
  void Cancel();
  bool Done() const;
  // "context canceled" or "context deadline exceeded" once ended, else empty.
  std::string Err() const;
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  // Blocks until the context ends.
  void Wait() const;
  // Blocks until the context ends or the timeout passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;

  // Runs fn once when the context ends: at once, on this thread, if it already
  // has. Returns a handle for RemoveOnDone. Callbacks must not block.
  uint64_t OnDone(std::function<void()> fn);
  void RemoveOnDone(uint64_t handle);

  // Public only for std::make_shared; use the factories above.
  struct PrivateTag {};
  explicit Context(PrivateTag) {}

 private:
  void End(bool deadline_passed);
  static ContextPtr MakeChild(const ContextPtr& parent);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  // Written under mu_ (waiters see it with the condition variable); Done()
  // reads it without the lock, as loops ask it for every item.
  std::atomic<bool> done_{false};
  bool deadline_exceeded_ = false;
  std::optional<Clock::time_point> deadline_;
  uint64_t next_handle_ = 1;
  std::map<uint64_t, std::function<void()>> on_done_;
  // Ties this context to its parent: removed from the parent when destroyed.
  std::weak_ptr<Context> parent_;
  uint64_t parent_handle_ = 0;
  uint64_t timer_handle_ = 0;
};

}  // namespace zorv::base
