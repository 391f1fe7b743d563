// The message page fetches: each runs on a thread of its own while its
// request waits for it, at most a few per connection at once. When the
// request ends (answered on its time limit, or its client gone) the fetch is
// told to stop, since nobody reads what it would find after that; it keeps
// its place until it has returned.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/reusable_threads.h"
#include "platform/env.h"

namespace zorv::stream {

inline constexpr size_t kPageFetchesPerConnection = 4;

class DetachedFetches {
 public:
  // Held by one fetch; frees its place when the last holder lets go.
  class Slot {
   public:
    Slot(DetachedFetches& owner, std::string connection_id)
        : owner_(owner), connection_id_(std::move(connection_id)) {}
    ~Slot() { owner_.Release(connection_id_); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    DetachedFetches& owner_;
    std::string connection_id_;
  };

  // env starts the fetches' threads; the fetches' contexts are children of
  // parent (the backend's root: they end at shutdown).
  DetachedFetches(platform::Env& env, const base::ContextPtr& parent,
                  size_t per_connection = kPageFetchesPerConnection);
  // Ends the context of every fetch still running and waits for them.
  ~DetachedFetches();
  DetachedFetches(const DetachedFetches&) = delete;
  DetachedFetches& operator=(const DetachedFetches&) = delete;

  // Waits for a free place until ctx ends; then fails with "waiting for one
  // of the <n> message page fetches of this connection to finish: <ctx error>".
  base::Result<std::shared_ptr<Slot>> Acquire(const base::ContextPtr& ctx, const std::string& connection_id);
  size_t Running(const std::string& connection_id) const EXCLUDES(mu_);
  // Runs fetch on a thread this object owns, holding slot until it
  // returns; the context it is given ends when `request` ends or this
  // object is destroyed. Fails only when no thread can be started. The
  // threads wait a while for the next fetch, so that a page does not wait
  // for a new thread's first turn.
  base::Status Start(std::shared_ptr<Slot> slot, const base::ContextPtr& request,
                     std::function<void(const base::ContextPtr&)> fetch);
  size_t limit() const { return limit_; }

 private:
  void Release(const std::string& connection_id) EXCLUDES(mu_);

  const size_t limit_;
  mutable base::Mutex mu_;
  base::CondVar freed_;  // signalled when a place is freed or a waiter's context ends
  std::map<std::string, size_t> running_ GUARDED_BY(mu_);  // fetches per connection
  const base::ContextPtr root_;
  // Ready for 10 s after a fetch: long enough while someone pages through a
  // stream.
  base::ReusableThreads threads_;
};

}  // namespace zorv::stream
