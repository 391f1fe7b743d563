/*
 * Passes run records from the journals' writes to the subscribers of each run. Subscribe registers
 * a channel, puts the stored record in it and returns it with a function that undoes the
 * registration; Notify then offers later states. The subscriber map is shared under a
 * reader-writer lock: Notify reads it, while adding and removing a channel take it exclusively.
 */
#include "testingclient/run_stats_hub.h"

#include <deque>
#include <mutex>

namespace zorv::testingclient {

base::Result<RunSubscription> RunStatsHub::Subscribe(const std::string& run_id) {
  log_.Debug("subscribing to run stats", {{"runID", run_id}});
  auto channel = std::make_shared<RunStateChannel>(1);
  {
    // Registered before the storage is read, so that a state written between the two steps reaches
    // the channel through Notify and is not missed.
    base::MutexLock lock(mu_);
    auto& set = subscribers_[run_id];
    set.insert(channel);
    log_.Debug("subscriber added", {{"runID", run_id}, {"totalSubs", set.size()}});
  }
  auto stored = storage_->GetRun(run_id);
  if (!stored.ok()) {
    log_.Error("failed to get initial run state", {logging::Err(stored.error()), {"runID", run_id}});
    log_.Debug("unsubscribing from run stats", {{"runID", run_id}});
    Remove(run_id, channel);
    return stored.error();
  }
  // The send fails when Notify has already filled the only place; the subscriber then starts with
  // that state.
  if (channel->TrySend(std::make_shared<const Run>(std::move(stored).value()))) {
    log_.Debug("initial state sent", {{"runID", run_id}});
  } else {
    log_.Warn("initial state dropped, channel full", {{"runID", run_id}});
  }
  // Captures the hub itself, so it must not be called after the hub is gone.
  auto unsubscribe = [this, run_id, weak = std::weak_ptr<RunStateChannel>(channel)] {
    log_.Debug("unsubscribing from run stats", {{"runID", run_id}});
    if (auto ch = weak.lock()) Remove(run_id, ch);
  };
  return RunSubscription{channel, std::move(unsubscribe)};
}

void RunStatsHub::Remove(const std::string& run_id, const std::shared_ptr<RunStateChannel>& channel) {
  {
    base::MutexLock lock(mu_);
    auto it = subscribers_.find(run_id);
    if (it != subscribers_.end()) {
      it->second.erase(channel);
      if (it->second.empty()) subscribers_.erase(it);
    }
  }
  // Notify sends with mu_ held, so once the channel is out of the set no Notify can send to it
  // after the close.
  channel->Close();
}

void RunStatsHub::Notify(const Run& run) {
  log_.Debug("notify called", {{"runID", run.id}});
  base::ReaderMutexLock lock(mu_);
  auto it = subscribers_.find(run.id);
  if (it == subscribers_.end()) {
    log_.Debug("no subscribers for run", {{"runID", run.id}});
    return;
  }
  log_.Debug("notifying subscribers", {{"runID", run.id}, {"numSubs", it->second.size()}});
  const RunState state = std::make_shared<const Run>(run);
  for (const auto& channel : it->second) {
    bool replaced = false;
    channel->TrySendMerged(state, [&](std::deque<RunState>& waiting, const RunState& newer) {
      if (waiting.empty()) return false;
      waiting.back() = newer;
      replaced = true;
      return true;
    });
    log_.Debug(replaced ? "update replaced the state still waiting" : "update sent to subscriber",
               {{"runID", run.id}});
  }
}

size_t RunStatsHub::SubscriberCount(const std::string& run_id) const {
  base::ReaderMutexLock lock(mu_);
  auto it = subscribers_.find(run_id);
  return it == subscribers_.end() ? 0 : it->second.size();
}

}  // namespace zorv::testingclient
