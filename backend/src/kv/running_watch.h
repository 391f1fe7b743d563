// The tasks of one running watch: a receiver that takes the changes from
// the bucket's consumer into a pending list (which keeps the newest
// buffer-size entries), and a processor that hands the pending list to the
// store at most once per 250 ms (a trailing throttle). The receiver also
// tells the store when the connection to the server goes and comes back.
// The watch ends when its activity's context ends; 100 ms later it asks to
// be removed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "activity/activity.h"
#include "activity/throttle.h"
#include "base/error.h"
#include "base/mutex.h"
#include "kv/key_watch.h"
#include "kv/watch_store.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::kv {

inline constexpr auto kWatchThrottlePeriod = std::chrono::milliseconds(250);

class RunningWatch : public std::enable_shared_from_this<RunningWatch> {
 public:
  RunningWatch(std::shared_ptr<activity::Activity> activity, std::shared_ptr<WatchUpdates> store,
               std::unique_ptr<KeyWatch> watch, std::string bucket, logging::Logger log);
  // Stops and joins the tasks; never call it from one of them.
  ~RunningWatch();
  RunningWatch(const RunningWatch&) = delete;
  RunningWatch& operator=(const RunningWatch&) = delete;

  // Starts both tasks on threads env starts; on_removed runs on the
  // processor's task once the watch has ended and its grace period passed.
  // Fails when a thread cannot start; the watch is then stopped, and
  // destroying it ends what did start.
  base::Status Start(platform::Env& env, std::function<void()> on_removed);
  // Ends the tasks without touching the activity (backend shutdown).
  void Stop();

  const std::shared_ptr<activity::Activity>& activity() const { return activity_; }
  const std::shared_ptr<WatchUpdates>& store() const { return store_; }

 private:
  void Receive();
  // Sets the store's state when the connection went or came back.
  void FollowConnection();
  void Process(const std::function<void()>& on_removed);

  const std::shared_ptr<activity::Activity> activity_;
  const std::shared_ptr<WatchUpdates> store_;
  std::unique_ptr<KeyWatch> watch_;
  const std::string bucket_;
  const logging::Logger log_;
  activity::Throttle throttle_{kWatchThrottlePeriod};
  std::atomic<bool> stop_{false};
  bool connected_ = true;  // the receiver's own
  uint64_t on_done_ = 0;
  base::Mutex pending_mu_;
  std::deque<Entry> pending_ GUARDED_BY(pending_mu_);
  std::thread receiver_;
  std::thread processor_;
};

}  // namespace zorv::kv
