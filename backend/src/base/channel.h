// A bounded queue between threads, the one every queue of the backend uses.
// Senders wait while it is full (or use the never-waiting variants);
// receivers wait while it is empty. Close ends it for everyone at once:
// waiting senders fail, waiting receivers take what is still buffered and
// then get nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/mutex.h"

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
    State& s = *state_;
    {
      MutexLock lock(s.mu);
      s.not_full.Wait(s.mu, [&]() REQUIRES(s.mu) { return s.closed || !s.Full(); });
      if (s.closed) return false;
      s.values.push_back(std::move(value));
    }
    s.not_empty.Signal();
    return true;
  }

  // Never waits: false when the channel is full or closed.
  bool TrySend(T value) {
    State& s = *state_;
    {
      MutexLock lock(s.mu);
      if (s.closed || s.Full()) return false;
      s.values.push_back(std::move(value));
    }
    s.not_empty.Signal();
    return true;
  }

  // Never waits, for queues that coalesce instead of growing:
  // merge(pending, value) sees the values still waiting, oldest first, and
  // either folds value into them (returns true) or leaves it to be appended
  // (returns false; it may drop pending values it supersedes first). False
  // when the channel is closed, or when the value is to be appended and the
  // channel is full.
  template <typename Merge>
  bool TrySendMerged(T value, Merge merge) {
    State& s = *state_;
    bool merged = false;
    bool appended = false;
    {
      MutexLock lock(s.mu);
      if (s.closed) return false;
      merged = merge(s.values, value);
      if (!merged && !s.Full()) {
        s.values.push_back(std::move(value));
        appended = true;
      }
    }
    if (appended) {
      s.not_empty.Signal();
      return true;
    }
    // merge may have changed or dropped pending values.
    s.not_empty.SignalAll();
    s.not_full.SignalAll();
    return merged;
  }

  // Waits for a value; nothing once the channel is closed and drained.
  std::optional<T> Receive() {
    State& s = *state_;
    std::optional<T> value;
    {
      MutexLock lock(s.mu);
      s.not_empty.Wait(s.mu, [&]() REQUIRES(s.mu) { return s.closed || !s.values.empty(); });
      value = s.Take();
    }
    if (value) s.not_full.Signal();
    return value;
  }

  // As Receive, but also gives up when ctx ends.
  std::optional<T> Receive(const ContextPtr& ctx) {
    std::weak_ptr<State> weak = state_;
    const uint64_t handle = ctx->OnDone([weak] {
      if (auto state = weak.lock()) {
        MutexLock lock(state->mu);
        state->not_empty.SignalAll();
      }
    });
    State& s = *state_;
    std::optional<T> value;
    {
      MutexLock lock(s.mu);
      s.not_empty.Wait(s.mu, [&]() REQUIRES(s.mu) { return s.closed || !s.values.empty() || ctx->Done(); });
      value = s.Take();
    }
    if (value) s.not_full.Signal();
    ctx->RemoveOnDone(handle);
    return value;
  }

  // As Receive, but gives up at the deadline.
  std::optional<T> ReceiveUntil(std::chrono::steady_clock::time_point deadline) {
    State& s = *state_;
    std::optional<T> value;
    {
      MutexLock lock(s.mu);
      s.not_empty.WaitUntil(s.mu, deadline, [&]() REQUIRES(s.mu) { return s.closed || !s.values.empty(); });
      value = s.Take();
    }
    if (value) s.not_full.Signal();
    return value;
  }

  // Never waits.
  std::optional<T> TryReceive() {
    State& s = *state_;
    std::optional<T> value;
    {
      MutexLock lock(s.mu);
      value = s.Take();
    }
    if (value) s.not_full.Signal();
    return value;
  }

  // Ends the channel; what is buffered can still be received. Safe to call
  // more than once.
  void Close() { CloseWith(/*discard=*/false); }
  // Ends the channel and drops what is buffered.
  void CloseAndDiscard() { CloseWith(/*discard=*/true); }

  bool closed() const {
    MutexLock lock(state_->mu);
    return state_->closed;
  }
  size_t size() const {
    MutexLock lock(state_->mu);
    return state_->values.size();
  }
  size_t capacity() const { return state_->capacity; }

 private:
  // Shared with the wake-up callbacks of Receive(ctx), which may run after
  // the channel is gone.
  struct State {
    explicit State(size_t capacity) : capacity(capacity) {}

    bool Full() const REQUIRES(mu) { return values.size() >= capacity; }
    // The oldest value, taken out; none when there is none.
    std::optional<T> Take() REQUIRES(mu) {
      if (values.empty()) return std::nullopt;
      std::optional<T> value(std::move(values.front()));
      values.pop_front();
      return value;
    }

    const size_t capacity;
    Mutex mu;
    CondVar not_empty;
    CondVar not_full;
    std::deque<T> values GUARDED_BY(mu);
    bool closed GUARDED_BY(mu) = false;
  };

  void CloseWith(bool discard) {
    State& s = *state_;
    {
      MutexLock lock(s.mu);
      s.closed = true;
      if (discard) s.values.clear();
    }
    s.not_empty.SignalAll();
    s.not_full.SignalAll();
  }

  const std::shared_ptr<State> state_;
};

}  // namespace zorv::base
