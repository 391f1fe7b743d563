// The activities changed since the last difference cycle. Activities add
// themselves after every change; the manager's sender takes the whole set at
// each cycle. Adding never waits for the sender.
#pragma once

#include <chrono>
#include <memory>
#include <unordered_set>
#include <vector>

#include "activity/throttle.h"
#include "base/mutex.h"

namespace zorv::activity {

class Activity;

class ChangeSet {
 public:
  ChangeSet(Throttle::Clock::duration period, std::shared_ptr<const ThrottleClock> clock)
      : throttle_(period, std::move(clock)) {}

  // Records the activity once per cycle however often it changes, then
  // triggers the throttle. Ignored after Stop.
  void Add(std::shared_ptr<Activity> activity);
  // Empties the set; the activities in the order of their first change.
  std::vector<std::shared_ptr<Activity>> Take();
  // False once stopped.
  bool WaitForCycle() { return throttle_.WaitForCycle(); }
  void Stop();

 private:
  Throttle throttle_;
  base::Mutex mu_;
  bool stopped_ GUARDED_BY(mu_) = false;
  std::vector<std::shared_ptr<Activity>> changed_ GUARDED_BY(mu_);
  std::unordered_set<const Activity*> members_ GUARDED_BY(mu_);
};

}  // namespace zorv::activity
