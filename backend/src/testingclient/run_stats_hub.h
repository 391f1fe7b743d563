// The fan-out of run records to the run-statistics sockets: per run ID a set
// of channels with room for one record each. A new subscriber first gets the
// stored record; Notify offers each written state to every subscriber and
// never waits: a state still waiting in a channel is replaced by the newer
// one, so a busy subscriber skips states in between but always receives the
// last one written.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/channel.h"
#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "testingclient/run.h"
#include "testingclient/run_storage.h"

namespace zorv::testingclient {

using RunState = std::shared_ptr<const Run>;
using RunStateChannel = base::Channel<RunState>;

struct RunSubscription {
  std::shared_ptr<RunStateChannel> states;
  // Call once; removes the channel from the hub, then closes it.
  std::function<void()> unsubscribe;
};

class RunStatsHub {
 public:
  RunStatsHub(RunStorage* storage, logging::Logger log) : storage_(storage), log_(std::move(log)) {}

  // Fails with the storage's error when the run cannot be read; nothing
  // stays registered then.
  base::Result<RunSubscription> Subscribe(const std::string& run_id);
  void Notify(const Run& run);
  // Subscribers of a run (for tests and diagnostics).
  size_t SubscriberCount(const std::string& run_id) const;

 private:
  void Remove(const std::string& run_id, const std::shared_ptr<RunStateChannel>& channel);

  mutable base::SharedMutex mu_;
  std::map<std::string, std::set<std::shared_ptr<RunStateChannel>>> subscribers_ GUARDED_BY(mu_);
  RunStorage* storage_;
  logging::Logger log_;
};

}  // namespace zorv::testingclient
