// Keeps every activity of the process, collects their changes and pushes
// update messages to subscribers: a full list (newest first) to each new
// subscriber and to all after a deletion, and at most once per period a
// difference update with the activities changed since the last one.
//
// Locks: mu_ guards the list and the subscribers; delivery_mu_ orders the
// updates that reach the subscribers (a full list never overtakes a newer
// difference and the other way round). Order: delivery_mu_, then mu_, then an
// activity's own lock. Delivery never waits, so no subscriber can slow the
// manager or the other subscribers.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "activity/activity.h"
#include "activity/activity_status.h"
#include "activity/subscription.h"
#include "activity/throttle.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::activity {

class ChangeSet;

struct ManagerOptions {
  // Difference updates go out at most once per period, measured by this
  // clock (tests move one by hand).
  std::chrono::milliseconds period{250};
  std::shared_ptr<const ThrottleClock> throttle_clock = SteadyThrottleClock();
  // The clock of StartedAt and StoppedAt (tests use a fake one).
  std::function<Time()> now = [] { return std::chrono::system_clock::now(); };
  // Ends at shutdown; every activity's context is a child of it.
  base::ContextPtr root_ctx = base::Context::NewRoot();
};

class ActivityManager : public std::enable_shared_from_this<ActivityManager> {
 public:
  // Use NewActivityManager.
  ActivityManager(const logging::Logger& log, ManagerOptions options);
  // Shuts down.
  ~ActivityManager();
  ActivityManager(const ActivityManager&) = delete;
  ActivityManager& operator=(const ActivityManager&) = delete;

  // Creates a running activity, lists it and reports it. Never fails.
  std::shared_ptr<Activity> NewActivity(ActivityType type, std::string connection_id,
                                        std::string title, bool has_progress,
                                        const std::vector<ActivityOption>& options = {});

  // Updates for one connection's activities and those without a connection,
  // beginning with a full list. The subscription ends when ctx ends.
  std::shared_ptr<Subscription> Subscribe(const base::ContextPtr& ctx, std::string connection_id);

  // Aborts the listed activity with exactly this ID (running or ended).
  base::Status AbortActivity(std::string_view id);
  // Aborts every listed activity started by that tab.
  void AbortActivitiesForTab(std::string_view tab_id);
  // Removes the activity from the list, aborts it and sends every
  // subscriber a full list.
  base::Status AbortActivityAndDelete(std::string_view id);

  // Stops the updates and joins the sender thread. Subscriptions stay open.
  // Safe to call more than once.
  void Shutdown();

 private:
  base::Status Start(platform::Env& env);
  // Stops the sender; false when it was already stopped.
  bool Stop();
  void SendUpdates();
  Update FullUpdateLocked(const std::string& connection_id) const REQUIRES_SHARED(mu_);
  void NotifySubscribersFullUpdateLocked() REQUIRES(delivery_mu_) EXCLUDES(mu_);
  void RemoveSubscriber(const Subscription* subscription) EXCLUDES(mu_);
  std::shared_ptr<Activity> FindLocked(std::string_view id) const REQUIRES_SHARED(mu_);

  friend base::Result<std::shared_ptr<ActivityManager>> NewActivityManager(platform::Env&, const logging::Logger&,
                                                                           ManagerOptions);

  const logging::Logger log_;
  const ManagerOptions options_;
  const std::shared_ptr<ChangeSet> changes_;

  // Held while updates go out, so that every subscriber gets full lists and
  // difference cycles in one order.
  base::Mutex delivery_mu_ ACQUIRED_BEFORE(mu_);
  mutable base::SharedMutex mu_;
  std::vector<std::shared_ptr<Activity>> activities_ GUARDED_BY(mu_);  // creation order
  std::vector<std::shared_ptr<Subscription>> subscribers_ GUARDED_BY(mu_);  // subscription order

  base::Mutex shutdown_mu_;
  bool shut_down_ GUARDED_BY(shutdown_mu_) = false;
  std::thread sender_;  // started by Start, before the manager is shared
};

// Starts the manager's sender thread through env; fails when it cannot.
base::Result<std::shared_ptr<ActivityManager>> NewActivityManager(platform::Env& env, const logging::Logger& log,
                                                                  ManagerOptions options = {});

}  // namespace zorv::activity
