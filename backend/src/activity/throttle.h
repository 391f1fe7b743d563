// A trailing throttle: the first trigger after a quiet period makes a cycle
// due at once; later triggers make the next cycle due one period after the
// previous cycle started. Triggers while a cycle is pending are merged into
// it, so the last trigger of a burst is always followed by a cycle.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/mutex.h"

namespace zorv::activity {

// The time a throttle keeps: the steady clock, or one a test moves by hand.
class ThrottleClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~ThrottleClock() = default;
  virtual TimePoint Now() const = 0;
  // Waits on cv (mu held) until the deadline by this clock or a
  // notification; may return early.
  virtual void WaitUntil(base::CondVar& cv, base::Mutex& mu, TimePoint deadline) const REQUIRES(mu) = 0;
};

std::shared_ptr<const ThrottleClock> SteadyThrottleClock();

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Throttle(Clock::duration period,
                    std::shared_ptr<const ThrottleClock> clock = SteadyThrottleClock())
      : period_(period), clock_(std::move(clock)) {}
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  void Trigger();
  // Blocks until a cycle is due (true) or the throttle is stopped (false).
  bool WaitForCycle();
  // Ends every wait, now and later. Triggers are ignored afterwards.
  void Stop();

 private:
  const Clock::duration period_;
  const std::shared_ptr<const ThrottleClock> clock_;
  base::Mutex mu_;
  base::CondVar cv_;
  bool stopped_ GUARDED_BY(mu_) = false;
  std::optional<Clock::time_point> due_ GUARDED_BY(mu_);  // set while a cycle is pending
  std::optional<Clock::time_point> last_cycle_start_ GUARDED_BY(mu_);
};

}  // namespace zorv::activity
