// KVService: watches of a bucket's changes, run as KV_WATCH activities.

#include "activity/activity_manager.h"
#include "base/ascii.h"
#include "connection/active_connection_manager.h"
#include "kv/client.h"
#include "kv/key_watch.h"
#include "kv/running_watch.h"
#include "kv/service.h"

namespace zorv::kv {
namespace {

std::string NoWatchUpdates(const std::string& activity_id) {
  // Shared by the lookups that report an unknown watch, so that both give the same text.
  return "no watch updates for activityID " + base::Quote(activity_id);
}

constexpr char kUpdateNotFound[] =
    "KV watch update not found. This is usually due to the buffer does not have the update anymore.";

}  // namespace

// Failures before the activity exists only return an error. Once it has been created, each early
// return first calls Fail on it, so the reason is recorded there as well as returned.
base::Result<std::string> KVService::StartWatchBucket(const StartWatchBucketOptions& options) {
  if (activity_manager_ == nullptr) return base::Error("watches are not available here");
  const std::string quoted = base::Quote(options.bucket_name);
  auto js = JetStream(options.connection_id, "failed to get jetstream context");
  if (!js.ok()) return js.error();
  // The NATS client's request time-out (5 s) bounds the lookup.
  if (auto first = Bucket::Open(*js, options.bucket_name); !first.ok()) {
    return base::Error::Wrap("failed to get kv bucket " + quoted, first.error());
  }
  std::shared_ptr<activity::Activity> activity =
      activity_manager_->NewActivity(activity::kKvWatch, options.connection_id, "Watching KV: " + options.bucket_name,
                                     false, {activity::WithTabDetails(options.tab_id, true)});
  if (auto second = Bucket::Open(*js, options.bucket_name); !second.ok()) {
    activity->Fail("Failed to get KV bucket", second.error().message());
    return base::Error::Wrap("failed to get kv bucket " + quoted, second.error());
  }
  auto watch = KeyWatch::Start(*js, options.bucket_name, options.keys);
  if (!watch.ok()) {
    activity->Fail("Failed to watch bucket", watch.error().message());
    return watch.error();
  }
  // The store gets the activity's context, so the end of the activity also closes the subscribers'
  // queues.
  auto store = WatchUpdates::New(activity->Ctx(), static_cast<size_t>(options.buffer_size));
  log_.Info("Starting watch for bucket " + options.bucket_name + ", activityID " + activity->ID());
  auto running = std::make_shared<RunningWatch>(activity, store, std::move(*watch), options.bucket_name,
                                                log_.With({{"activityID", activity->ID()}}));
  const std::string id = activity->ID();
  std::vector<std::shared_ptr<RunningWatch>> finished;
  {
    // The watch enters the map before Start, because the callback given to Start looks it up by
    // ID: a watch that ended before it was entered would not be found, and its entry would stay.
    // Ended watches are only swapped out here and released after the lock, since a joined task
    // could itself be waiting for mu_ in RemoveWatchUpdates.
    base::MutexLock lock(mu_);
    watch_updates_[id] = running;
    finished.swap(ended_);
  }
  finished.clear();  // joins the tasks of watches that ended before
  // The callback holds a bare this, so the service has to outlive the watch; the ID is captured by
  // value because the callback can run after this call has returned.
  if (base::Status started = running->Start(env_, [this, id] { RemoveWatchUpdates(id); }); !started.ok()) {
    activity->Fail("Failed to start watch", started.error().message());
    {
      base::MutexLock lock(mu_);
      // The local running still owns the watch, so erasing the entry does not destroy it while mu_
      // is held.
      watch_updates_.erase(id);
    }
    return base::Error::Wrap("failed to start the watch of kv bucket " + quoted, started.error());
  }
  return id;
}

void KVService::RemoveWatchUpdates(const std::string& activity_id) {
  base::MutexLock lock(mu_);
  auto it = watch_updates_.find(activity_id);
  if (it == watch_updates_.end()) return;
  // Dropping the last reference joins the watch's tasks, which must not happen under mu_. The
  // watch is therefore parked in ended_ until the next StartWatchBucket takes it out.
  ended_.push_back(std::move(it->second));
  watch_updates_.erase(it);
  log_.Info("Stopped watch for activityID " + activity_id);
}

// Returns shared ownership, so the caller can go on using the watch after the lock is released,
// even if RemoveWatchUpdates takes it out of the map meanwhile. Null means that the ID is unknown.
std::shared_ptr<RunningWatch> KVService::FindWatch(const std::string& activity_id) const {
  base::ReaderMutexLock lock(mu_);
  auto it = watch_updates_.find(activity_id);
  return it == watch_updates_.end() ? nullptr : it->second;
}

base::Status KVService::StopWatchBucket(const std::string& connection_id, const std::string& activity_id) {
  // One error answers an unknown ID, a watch of another connection, one whose context has ended
  // and a failed abort, so the caller cannot tell these apart.
  const base::Error not_found("activity not found", base::ErrorKind::kNotFound);
  std::shared_ptr<RunningWatch> watch = FindWatch(activity_id);
  if (!watch || watch->activity()->ConnectionID() != connection_id || watch->activity()->Ctx()->Done()) {
    return not_found;
  }
  if (base::Status aborted = activity_manager_->AbortActivityAndDelete(activity_id); !aborted.ok()) return not_found;
  return base::Ok();
}

base::Result<WatchSubscription> KVService::GetWatchUpdates(const std::string& activity_id) {
  std::shared_ptr<RunningWatch> watch = FindWatch(activity_id);
  if (!watch) return base::Error(NoWatchUpdates(activity_id), base::ErrorKind::kNotFound);
  // The result shares ownership of store, queue and activity, so a subscriber can still read the
  // failure text after the watch has left the map. The caller has to hand the queue back through
  // Unsubscribe.
  return WatchSubscription{watch->store(), watch->store()->Subscribe(), watch->activity()};
}

base::Result<WatchUpdateEntry> KVService::GetWatchUpdateEntryById(const std::string& activity_id,
                                                                  const std::string& update_id) {
  std::shared_ptr<RunningWatch> watch = FindWatch(activity_id);
  std::optional<WatchUpdateEntry> entry;
  if (watch) entry = watch->store()->GetWatchUpdateEntryById(update_id);
  // An unknown watch and an update that is no longer in its history give the same error.
  if (!entry) return base::Error(kUpdateNotFound, base::ErrorKind::kNotFound);
  return *entry;
}

base::Status KVService::ClearWatchUpdates(const std::string& activity_id) {
  std::shared_ptr<RunningWatch> watch = FindWatch(activity_id);
  if (!watch) return base::Error(NoWatchUpdates(activity_id), base::ErrorKind::kNotFound);
  watch->store()->Clear();
  return base::Ok();
}

}  // namespace zorv::kv
