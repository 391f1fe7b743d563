#include "activity/throttle.h"

namespace zorv::activity {
namespace {

class SteadyClock : public ThrottleClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) const override {
    cv.wait_until(lock, deadline);
  }
};

}  // namespace

std::shared_ptr<const ThrottleClock> SteadyThrottleClock() {
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

void Throttle::Trigger() {
  {
    std::lock_guard lock(mu_);
    if (stopped_ || due_) return;
    auto now = clock_->Now();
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
    auto now = clock_->Now();
    if (now >= *due_) {
      due_.reset();
      last_cycle_start_ = now;
      return true;
    }
    clock_->WaitUntil(cv_, lock, *due_);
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
