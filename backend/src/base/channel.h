// A bounded queue between threads, the one every queue of the backend uses.
// Senders wait while it is full (or use the never-waiting variants);
// receivers wait while it is empty. Close ends it for everyone at once:
// waiting senders fail, waiting receivers take what is still buffered and
// then get nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/context.h"

namespace zorv::base {

template <typename T>
class Channel {
 public:
  // capacity: how many values may wait; at least one.
  explicit Channel(size_t capacity) : state_(std::make_shared<State>(capacity == 0 ? 1 : capacity)) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Waits while the channel is full. False, and the value is dropped, once
  // the channel is closed.
  bool Send(T value) {
    std::unique_lock lock(state_->mu);
    state_->not_full.wait(lock, [&] { return state_->closed || !FullLocked(); });
    return AppendLocked(lock, std::move(value));
  }

  // Never waits: false when the channel is full or closed.
  bool TrySend(T value) {
    std::unique_lock lock(state_->mu);
    if (state_->closed || FullLocked()) return false;
    return AppendLocked(lock, std::move(value));
  }

  // Never waits, for queues that coalesce instead of growing:
  // merge(pending, value) sees the values still waiting, oldest first, and
  // either folds value into them (returns true) or leaves it to be appended
  // (returns false; it may drop pending values it supersedes first). False
  // when the channel is closed, or when the value is to be appended and the
  // channel is full.
  template <typename Merge>
  bool TrySendMerged(T value, Merge merge) {
    std::unique_lock lock(state_->mu);
    if (state_->closed) return false;
    const bool merged = merge(state_->values, value);
    if (!merged && !FullLocked()) return AppendLocked(lock, std::move(value));
    lock.unlock();
    // merge may have changed or dropped pending values.
    state_->not_empty.notify_all();
    state_->not_full.notify_all();
    return merged;
  }

  // Waits for a value; nothing once the channel is closed and drained.
  std::optional<T> Receive() {
    std::unique_lock lock(state_->mu);
    state_->not_empty.wait(lock, [&] { return state_->closed || !state_->values.empty(); });
    return TakeLocked(lock);
  }

  // As Receive, but also gives up when ctx ends.
  std::optional<T> Receive(const ContextPtr& ctx) {
    std::weak_ptr<State> weak = state_;
    const uint64_t handle = ctx->OnDone([weak] {
      if (auto state = weak.lock()) {
        std::lock_guard lock(state->mu);
        state->not_empty.notify_all();
      }
    });
    std::unique_lock lock(state_->mu);
    state_->not_empty.wait(lock, [&] { return state_->closed || !state_->values.empty() || ctx->Done(); });
    std::optional<T> value = TakeLocked(lock);
    ctx->RemoveOnDone(handle);
    return value;
  }

  // As Receive, but gives up at the deadline.
  std::optional<T> ReceiveUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mu);
    state_->not_empty.wait_until(lock, deadline, [&] { return state_->closed || !state_->values.empty(); });
    return TakeLocked(lock);
  }

  // Never waits.
  std::optional<T> TryReceive() {
    std::unique_lock lock(state_->mu);
    return TakeLocked(lock);
  }

  // Ends the channel; what is buffered can still be received. Safe to call
  // more than once.
  void Close() { CloseWith(/*discard=*/false); }
  // Ends the channel and drops what is buffered.
  void CloseAndDiscard() { CloseWith(/*discard=*/true); }

  bool closed() const {
    std::lock_guard lock(state_->mu);
    return state_->closed;
  }
  size_t size() const {
    std::lock_guard lock(state_->mu);
    return state_->values.size();
  }
  size_t capacity() const { return state_->capacity; }

 private:
  // Shared with the wake-up callbacks of Receive(ctx), which may run after
  // the channel is gone.
  struct State {
    explicit State(size_t capacity) : capacity(capacity) {}
    const size_t capacity;
    std::mutex mu;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> values;
    bool closed = false;
  };

  bool FullLocked() const { return state_->values.size() >= state_->capacity; }

  bool AppendLocked(std::unique_lock<std::mutex>& lock, T value) {
    if (state_->closed) return false;
    state_->values.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return true;
  }

  // Unlocks in every case.
  std::optional<T> TakeLocked(std::unique_lock<std::mutex>& lock) {
    if (state_->values.empty()) {
      lock.unlock();
      return std::nullopt;
    }
    std::optional<T> value(std::move(state_->values.front()));
    state_->values.pop_front();
    lock.unlock();
    state_->not_full.notify_one();
    return value;
  }

  void CloseWith(bool discard) {
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
      if (discard) state_->values.clear();
    }
    state_->not_empty.notify_all();
    state_->not_full.notify_all();
  }

  std::shared_ptr<State> state_;
};

}  // namespace zorv::base
