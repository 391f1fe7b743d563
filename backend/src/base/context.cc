/*
 * Builds a tree of contexts in which an end travels from parent to children. A child registers a
 * callback with its parent, a deadline registers one with the timer queue, and both lead to End,
 * which takes effect once and runs the callbacks registered on that context. Both callbacks hold
 * weak pointers, so neither keeps a context alive, and the destructor takes them back.
 */
#include "base/context.h"

#include <vector>

#include "base/timer_queue.h"

namespace zorv::base {

ContextPtr Context::Background() {
  static ContextPtr background = std::make_shared<Context>(PrivateTag{});
  return background;
}

ContextPtr Context::MakeChild(const ContextPtr& parent) {
  auto child = std::make_shared<Context>(PrivateTag{});
  if (parent) {
    child->deadline_ = parent->deadline_;
    child->timers_ = parent->timers_;
    child->parent_ = parent;
    std::weak_ptr<Context> weak = child;
    child->parent_handle_ = parent->OnDone([weak] {
      if (auto c = weak.lock()) c->Cancel();
    });
  }
  return child;
}

ContextPtr Context::NewRoot(std::shared_ptr<TimerQueue> timers) {
  ContextPtr root = MakeChild(nullptr);
  root->timers_ = std::move(timers);
  return root;
}

ContextPtr Context::WithCancel(const ContextPtr& parent) { return MakeChild(parent); }

Result<ContextPtr> Context::WithTimeout(const ContextPtr& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

Result<ContextPtr> Context::WithDeadline(const ContextPtr& parent, Clock::time_point deadline) {
  auto child = MakeChild(parent);
  // A parent that has already ended runs its callback inside MakeChild, so the child can be done
  // before any timer is set.
  if (child->Done()) return child;
  // The inherited deadline comes first, so the parent's end will reach this child and it needs no
  // timer of its own.
  if (child->deadline_ && *child->deadline_ <= deadline) return child;
  child->deadline_ = deadline;
  if (deadline <= Clock::now()) {
    child->End(true);
    return child;
  }
  std::weak_ptr<Context> weak = child;
  Result<uint64_t> timer = child->Timers()->Schedule(deadline, [weak] {
    if (auto c = weak.lock()) c->End(true);
  });
  if (!timer.ok()) return timer.error();
  child->timer_handle_ = *timer;
  return child;
}

std::shared_ptr<TimerQueue> Context::Timers() const { return timers_ ? timers_ : TimerQueue::Default(); }

Context::~Context() {
  if (timer_handle_ != 0) Timers()->Cancel(timer_handle_);
  if (auto parent = parent_.lock()) parent->RemoveOnDone(parent_handle_);
}

void Context::Cancel() { End(false); }

void Context::End(bool deadline_passed) {
  std::map<uint64_t, std::function<void()>> callbacks;
  {
    MutexLock lock(mu_);
    if (done_) return;
    done_ = true;
    deadline_exceeded_ = deadline_passed;
    // Taken out so they run without mu_: a callback may drop the last reference to a child, whose
    // destructor calls RemoveOnDone here and locks mu_ again.
    callbacks.swap(on_done_);
  }
  cv_.SignalAll();
  for (auto& [handle, fn] : callbacks) fn();
}

bool Context::Done() const { return done_.load(std::memory_order_acquire); }

std::string Context::Err() const {
  MutexLock lock(mu_);
  if (!done_) return {};
  return deadline_exceeded_ ? "context deadline exceeded" : "context canceled";
}

void Context::Wait() const {
  MutexLock lock(mu_);
  cv_.Wait(mu_, [this] { return done_.load(); });
}

bool Context::WaitFor(Clock::duration timeout) const {
  MutexLock lock(mu_);
  return cv_.WaitFor(mu_, timeout, [this] { return done_.load(); });
}

uint64_t Context::OnDone(std::function<void()> fn) {
  {
    MutexLock lock(mu_);
    if (!done_) {
      uint64_t handle = next_handle_++;
      on_done_.emplace(handle, std::move(fn));
      return handle;
    }
  }
  // Called outside the lock, so fn may use this context. Handles start at 1, so the 0 returned
  // matches no callback and removing it does nothing.
  fn();
  return 0;
}

void Context::RemoveOnDone(uint64_t handle) {
  MutexLock lock(mu_);
  on_done_.erase(handle);
}

}  // namespace zorv::base
