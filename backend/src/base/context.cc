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
    child->parent_ = parent;
    std::weak_ptr<Context> weak = child;
    child->parent_handle_ = parent->OnDone([weak] {
      if (auto c = weak.lock()) c->Cancel();
    });
  }
  return child;
}

ContextPtr Context::NewRoot() { return MakeChild(nullptr); }

ContextPtr Context::WithCancel(const ContextPtr& parent) { return MakeChild(parent); }

ContextPtr Context::WithTimeout(const ContextPtr& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

ContextPtr Context::WithDeadline(const ContextPtr& parent, Clock::time_point deadline) {
  auto child = MakeChild(parent);
  std::lock_guard lock(child->mu_);
  if (child->done_) return child;
  if (child->deadline_ && *child->deadline_ <= deadline) return child;
  child->deadline_ = deadline;
  std::weak_ptr<Context> weak = child;
  child->timer_handle_ = TimerQueue::Global().Schedule(deadline, [weak] {
    if (auto c = weak.lock()) c->End(true);
  });
  return child;
}

Context::~Context() {
  if (timer_handle_ != 0) TimerQueue::Global().Cancel(timer_handle_);
  if (auto parent = parent_.lock()) parent->RemoveOnDone(parent_handle_);
}

void Context::Cancel() { End(false); }

void Context::End(bool deadline_passed) {
  std::map<uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = true;
    deadline_exceeded_ = deadline_passed;
    callbacks.swap(on_done_);
  }
  cv_.notify_all();
  for (auto& [handle, fn] : callbacks) fn();
}

bool Context::Done() const { return done_.load(std::memory_order_acquire); }

std::string Context::Err() const {
  std::lock_guard lock(mu_);
  if (!done_) return {};
  return deadline_exceeded_ ? "context deadline exceeded" : "context canceled";
}

void Context::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return done_.load(); });
}

bool Context::WaitFor(Clock::duration timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return done_.load(); });
}

uint64_t Context::OnDone(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!done_) {
      uint64_t handle = next_handle_++;
      on_done_.emplace(handle, std::move(fn));
      return handle;
    }
  }
  fn();
  return 0;
}

void Context::RemoveOnDone(uint64_t handle) {
  std::lock_guard lock(mu_);
  on_done_.erase(handle);
}

}  // namespace zorv::base
