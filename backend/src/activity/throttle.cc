/*
 * Keeps one optional due time under a mutex: Trigger sets it, WaitForCycle sleeps until it has
 * passed and clears it, and Stop ends the waiting for good.
 */
#include "activity/throttle.h"

namespace zorv::activity {
namespace {

class SteadyClock : public ThrottleClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(base::CondVar& cv, base::Mutex& mu, TimePoint deadline) const REQUIRES(mu) override {
    cv.WaitUntil(mu, deadline);
  }
};

}  // namespace

std::shared_ptr<const ThrottleClock> SteadyThrottleClock() {
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

void Throttle::Trigger() {
  {
    base::MutexLock lock(mu_);
    if (stopped_ || due_) return;
    auto now = clock_->Now();
    // With a period of 100 ms and a cycle started at 0, a trigger at 30 is due at 100 and one at
    // 250 at once.
    if (!last_cycle_start_ || now - *last_cycle_start_ > period_) {
      due_ = now;
    } else {
      due_ = *last_cycle_start_ + period_;
    }
  }
  cv_.SignalAll();
}

bool Throttle::WaitForCycle() {
  base::MutexLock lock(mu_);
  while (true) {
    if (stopped_) return false;
    if (!due_) {
      cv_.Wait(mu_);
      continue;
    }
    auto now = clock_->Now();
    if (now >= *due_) {
      // Cleared as the cycle starts, so a trigger during the cycle makes another one due.
      due_.reset();
      last_cycle_start_ = now;
      return true;
    }
    clock_->WaitUntil(cv_, mu_, *due_);
  }
}

void Throttle::Stop() {
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
  }
  cv_.SignalAll();
}

}  // namespace zorv::activity
