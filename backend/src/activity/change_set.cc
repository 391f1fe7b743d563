#include "activity/change_set.h"

#include <utility>

namespace zorv::activity {

void ChangeSet::Add(std::shared_ptr<Activity> activity) {
  {
    base::MutexLock lock(mu_);
    if (stopped_) return;
    if (members_.insert(activity.get()).second) changed_.push_back(std::move(activity));
  }
  throttle_.Trigger();
}

std::vector<std::shared_ptr<Activity>> ChangeSet::Take() {
  base::MutexLock lock(mu_);
  members_.clear();
  return std::exchange(changed_, {});
}

void ChangeSet::Stop() {
  // Activities hold this set: drop them (outside the lock) to end the cycle.
  std::vector<std::shared_ptr<Activity>> dropped;
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
    members_.clear();
    dropped.swap(changed_);
  }
  throttle_.Stop();
}

}  // namespace zorv::activity
