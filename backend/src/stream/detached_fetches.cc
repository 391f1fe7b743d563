/*
 * Bounds how many page fetches run per connection and ties each one to two lifetimes: its
 * request's and this object's. A caller first gets a Slot from Acquire, which counts the place in
 * running_, then hands it to Start, which runs the fetch on a reused thread under a context
 * derived from root_. The place returns through Release when the last Slot holder lets go, and
 * that wakes the waiters in Acquire.
 */
#include "stream/detached_fetches.h"

#include "platform/thread_starter.h"

namespace zorv::stream {

DetachedFetches::DetachedFetches(platform::Env& env, const base::ContextPtr& parent, size_t per_connection)
    : limit_(per_connection),
      root_(base::Context::WithCancel(parent)),
      threads_(std::chrono::seconds(10), platform::StartsThreadsWith(env)) {}

DetachedFetches::~DetachedFetches() {
  // Cancelling comes first so that the fetches Stop waits for have been told to end.
  root_->Cancel();
  threads_.Stop();
}

base::Status DetachedFetches::Start(std::shared_ptr<Slot> slot, const base::ContextPtr& request,
                                    std::function<void(const base::ContextPtr&)> fetch) {
  base::ContextPtr ctx = base::Context::WithCancel(root_);
  // Held weakly so that the request's callback does not keep the fetch's context alive.
  const uint64_t handle = request->OnDone([weak = std::weak_ptr<base::Context>(ctx)] {
    if (auto fetch_ctx = weak.lock()) fetch_ctx->Cancel();
  });
  base::Status started =
      threads_.Run([slot = std::move(slot), fetch = std::move(fetch), ctx, request, handle]() mutable {
        fetch(ctx);
        request->RemoveOnDone(handle);
        slot.reset();
      });
  if (!started.ok()) {
    request->RemoveOnDone(handle);
    return base::Error::Wrap("failed to start the message page fetch", started.error());
  }
  return base::Ok();
}

base::Result<std::shared_ptr<DetachedFetches::Slot>> DetachedFetches::Acquire(const base::ContextPtr& ctx,
                                                                             const std::string& connection_id) {
  const uint64_t handle = ctx->OnDone([this] {
    base::MutexLock lock(mu_);
    freed_.SignalAll();
  });
  base::MutexLock lock(mu_);
  freed_.Wait(mu_, [&]() REQUIRES(mu_) { return ctx->Done() || running_[connection_id] < limit_; });
  // A free place wins even when ctx has ended as well; only a full connection fails.
  const bool acquired = running_[connection_id] < limit_;
  if (acquired) ++running_[connection_id];
  lock.Unlock();
  ctx->RemoveOnDone(handle);
  if (!acquired) {
    return base::Error("waiting for one of the " + std::to_string(limit_) +
                       " message page fetches of this connection to finish: " + ctx->Err());
  }
  return std::make_shared<Slot>(*this, connection_id);
}

size_t DetachedFetches::Running(const std::string& connection_id) const {
  base::MutexLock lock(mu_);
  auto it = running_.find(connection_id);
  return it == running_.end() ? 0 : it->second;
}

void DetachedFetches::Release(const std::string& connection_id) {
  base::MutexLock lock(mu_);
  auto it = running_.find(connection_id);
  if (it != running_.end() && it->second > 0 && --it->second == 0) running_.erase(it);
  freed_.SignalAll();
}

}  // namespace zorv::stream
