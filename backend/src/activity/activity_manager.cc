/*
 * Runs one sender thread that turns collected changes into difference updates, while callers on
 * other threads create, abort and delete activities or subscribe. A change enters the shared
 * change set and triggers its throttle; at the next cycle SendUpdates reads the current states and
 * delivers them by connection. Full lists take a second path, built directly from the activity
 * list. Both paths hold delivery_mu_ from reading the states until they are handed over. Stop has
 * to join the thread before the members it uses go away.
 */
#include "activity/activity_manager.h"

#include <algorithm>

#include "activity/change_set.h"
#include "base/uuid.h"

namespace zorv::activity {

namespace {

// With activity connection "a", subscriber "a" matches and "b" does not; an activity with an empty
// connection matches both.
bool Concerns(const std::string& activity_connection, const std::string& subscriber_connection) {
  return activity_connection.empty() || activity_connection == subscriber_connection;
}

}  // namespace

// options_ is declared before changes_, so the period and clock are read from the already
// initialised member.
ActivityManager::ActivityManager(const logging::Logger& log, ManagerOptions options)
    : log_(log.With("component", "ActivityManager")),
      options_(std::move(options)),
      changes_(std::make_shared<ChangeSet>(options_.period, options_.throttle_clock)) {}

// No log record here: the manager may be destroyed at exit, when the
// logger's output may already be gone.
ActivityManager::~ActivityManager() { Stop(); }

base::Result<std::shared_ptr<ActivityManager>> NewActivityManager(platform::Env& env, const logging::Logger& log,
                                                                  ManagerOptions options) {
  auto manager = std::make_shared<ActivityManager>(log, std::move(options));
  if (base::Status started = manager->Start(env); !started.ok()) {
    return base::Error::Wrap("cannot start the activity manager", started.error());
  }
  return manager;
}

base::Status ActivityManager::Start(platform::Env& env) {
  // The thread holds a bare this and does not keep the manager alive; the join in Stop ends it
  // before destruction.
  auto sender = env.StartThread([this] { SendUpdates(); });
  if (!sender.ok()) return sender.error();
  sender_ = std::move(sender).value();
  return base::Ok();
}

void ActivityManager::Shutdown() {
  if (Stop()) log_.Info("shutting down");
}

bool ActivityManager::Stop() {
  // Held through the join, so a concurrent second caller returns false only once the thread has
  // finished.
  base::MutexLock lock(shutdown_mu_);
  if (shut_down_) return false;
  shut_down_ = true;
  // Must precede the join: it makes WaitForCycle return false, which is what ends the sender's
  // loop.
  changes_->Stop();
  if (sender_.joinable()) sender_.join();
  return true;
}

std::shared_ptr<Activity> ActivityManager::NewActivity(ActivityType type,
                                                       std::string connection_id,
                                                       std::string title, bool has_progress,
                                                       const std::vector<ActivityOption>& options) {
  ActivityStatus status;
  status.id = base::NewUuidV4();
  status.type = std::move(type);
  status.connection_id = std::move(connection_id);
  status.title = std::move(title);
  status.has_progress = has_progress;
  status.started_at = options_.now();
  // Options run last, so they can override the fields above, and before construction, because the
  // activity fixes its connection and tab IDs there.
  for (const auto& option : options) option(status);

  auto activity = std::make_shared<Activity>(Activity::Key(), std::move(status), changes_, log_,
                                             options_.now, options_.root_ctx);
  {
    // Listed before it is reported: a subscriber arriving in between may see it twice, whereas the
    // reverse order could let its difference go out first and leave that subscriber without it.
    base::MutexLock lock(mu_);
    activities_.push_back(activity);
  }
  changes_->Add(activity);
  return activity;
}

Update ActivityManager::FullUpdateLocked(const std::string& connection_id) const {
  Update update{UpdateType::kFull, {}};
  for (const auto& activity : activities_) {
    if (Concerns(activity->ConnectionID(), connection_id)) {
      update.activities.push_back(activity->Status());
    }
  }
  // Stable, so equal start times keep creation order: A at 10, B and C at 20 give B, C, A.
  std::stable_sort(update.activities.begin(), update.activities.end(),
                   [](const ActivityStatus& a, const ActivityStatus& b) {
                     return a.started_at > b.started_at;
                   });
  return update;
}

std::shared_ptr<Subscription> ActivityManager::Subscribe(const base::ContextPtr& ctx,
                                                         std::string connection_id) {
  std::shared_ptr<Subscription> subscription;
  {
    // Taking the snapshot and joining the subscribers is one step for the sender. Otherwise a
    // cycle that had already read older states could deliver them after this newer full list.
    base::MutexLock delivery(delivery_mu_);
    base::MutexLock lock(mu_);
    subscription = std::make_shared<Subscription>(connection_id, FullUpdateLocked(connection_id));
    subscribers_.push_back(subscription);
  }
  // Runs at once when ctx has already ended; never under our locks.
  std::weak_ptr<ActivityManager> weak_manager = weak_from_this();
  // The weak pointer lets the manager be destroyed while ctx still holds this callback.
  ctx->OnDone([weak_manager, subscription] {
    subscription->Close();
    if (auto manager = weak_manager.lock()) manager->RemoveSubscriber(subscription.get());
  });
  return subscription;
}

void ActivityManager::RemoveSubscriber(const Subscription* subscription) {
  base::MutexLock lock(mu_);
  std::erase_if(subscribers_, [&](const auto& s) { return s.get() == subscription; });
}

std::shared_ptr<Activity> ActivityManager::FindLocked(std::string_view id) const {
  auto it = std::find_if(activities_.begin(), activities_.end(),
                         [&](const auto& a) { return a->ID() == id; });
  return it == activities_.end() ? nullptr : *it;
}

base::Status ActivityManager::AbortActivity(std::string_view id) {
  std::shared_ptr<Activity> activity;
  {
    // The lock covers only the lookup; the shared_ptr keeps the activity alive if it is deleted
    // from the list before the abort.
    base::ReaderMutexLock lock(mu_);
    activity = FindLocked(id);
  }
  if (!activity) return base::Error("activity not found");
  activity->Abort();
  return base::Ok();
}

void ActivityManager::AbortActivitiesForTab(std::string_view tab_id) {
  std::vector<std::shared_ptr<Activity>> matches;
  {
    base::ReaderMutexLock lock(mu_);
    for (const auto& activity : activities_) {
      if (activity->TabID() == tab_id) matches.push_back(activity);
    }
  }
  // Aborting never waits, so no task per activity is needed.
  for (const auto& activity : matches) activity->Abort();
}

base::Status ActivityManager::AbortActivityAndDelete(std::string_view id) {
  std::shared_ptr<Activity> activity;
  {
    // Finding and erasing under one exclusive lock means that of two concurrent deletions of an ID
    // one succeeds and the other gets the error.
    base::MutexLock lock(mu_);
    auto it = std::find_if(activities_.begin(), activities_.end(),
                           [&](const auto& a) { return a->ID() == id; });
    if (it == activities_.end()) return base::Error("activity not found");
    activity = *it;
    activities_.erase(it);
  }
  // The full list without it goes out before the difference cycle that
  // carries its abort, so the abort is reported only afterwards.
  activity->EndWithoutReport([](ActivityStatus& s) { s.result = kResultAbort; });
  {
    base::MutexLock delivery(delivery_mu_);
    NotifySubscribersFullUpdateLocked();
  }
  activity->Report();
  return base::Ok();
}

void ActivityManager::NotifySubscribersFullUpdateLocked() {
  std::vector<std::pair<std::shared_ptr<Subscription>, Update>> updates;
  {
    // All lists are built under one hold of mu_, so they reflect the same set of activities;
    // delivery follows after its release.
    base::ReaderMutexLock lock(mu_);
    for (const auto& subscriber : subscribers_) {
      updates.emplace_back(subscriber, FullUpdateLocked(subscriber->connection_id()));
    }
  }
  for (auto& [subscriber, update] : updates) subscriber->Deliver(std::move(update));
}

void ActivityManager::SendUpdates() {
  while (changes_->WaitForCycle()) {
    base::MutexLock delivery(delivery_mu_);
    auto changed = changes_->Take();
    // A cycle can be empty when the previous one took an activity between its insertion and its
    // trigger.
    if (changed.empty()) continue;
    std::vector<ActivityStatus> statuses;
    statuses.reserve(changed.size());
    // States are read now, not when the change happened: progress going 10, 20, 30 within one
    // period is sent once, as 30.
    for (const auto& activity : changed) statuses.push_back(activity->Status());
    changed.clear();

    std::vector<std::shared_ptr<Subscription>> subscribers;
    {
      base::ReaderMutexLock lock(mu_);
      // The copy allows delivery without mu_. A subscriber removed meanwhile stays alive through
      // it, and new ones wait in Subscribe for delivery_mu_.
      subscribers = subscribers_;
    }
    for (const auto& subscriber : subscribers) {
      // Delivered even when nothing concerns this subscriber, so it can receive a difference with
      // no activities.
      Update update{UpdateType::kDiff, {}};
      for (const auto& status : statuses) {
        if (Concerns(status.connection_id, subscriber->connection_id())) {
          update.activities.push_back(status);
        }
      }
      subscriber->Deliver(std::move(update));
    }
  }
}

}  // namespace zorv::activity
