// A trailing throttle: the first trigger after a quiet period makes a cycle
// due at once; later triggers make the next cycle due one period after the
// previous cycle started. Triggers while a cycle is pending are merged into
// it, so the last trigger of a burst is always followed by a cycle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zorv::activity {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Throttle(Clock::duration period) : period_(period) {}
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  void Trigger();
  // Blocks until a cycle is due (true) or the throttle is stopped (false).
  bool WaitForCycle();
  // Ends every wait, now and later. Triggers are ignored afterwards.
  void Stop();

 private:
  const Clock::duration period_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::optional<Clock::time_point> due_;  // set while a cycle is pending
  std::optional<Clock::time_point> last_cycle_start_;
};

}  // namespace zorv::activity
