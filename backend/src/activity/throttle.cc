#include "activity/throttle.h"

namespace zorv::activity {

void Throttle::Trigger() {
  {
    std::lock_guard lock(mu_);
    if (stopped_ || due_) return;
    auto now = Clock::now();
    if (!last_cycle_start_ || now - *last_cycle_start_ > period_) {
      due_ = now;
    } else {
      due_ = *last_cycle_start_ + period_;
    }
  }
  cv_.notify_all();
}

bool Throttle::WaitForCycle() {
  std::unique_lock lock(mu_);
  while (true) {
    if (stopped_) return false;
    if (!due_) {
      cv_.wait(lock);
      continue;
    }
    auto now = Clock::now();
    if (now >= *due_) {
      due_.reset();
      last_cycle_start_ = now;
      return true;
    }
    cv_.wait_until(lock, *due_);
  }
}

void Throttle::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace zorv::activity
