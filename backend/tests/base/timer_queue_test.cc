#include "base/timer_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "base/mutex.h"

namespace zorv::base {
namespace {

using Clock = TimerQueue::Clock;
using namespace std::chrono_literals;

TEST(TimerQueueTest, RunsDueTimersInTimeOrderAndNeverCancelledOnes) {
  TimerQueue queue;
  struct {
    Mutex mu;
    std::vector<int> order GUARDED_BY(mu);
  } recorded;
  std::promise<void> last_ran;
  const auto now = Clock::now();
  auto record = [&](int n) {
    return [&, n] {
      MutexLock lock(recorded.mu);
      recorded.order.push_back(n);
    };
  };
  queue.Schedule(now + 20ms, record(2));
  const uint64_t cancelled = queue.Schedule(now + 10ms, record(99));
  queue.Schedule(now, record(1));
  queue.Schedule(now + 30ms, [&] { last_ran.set_value(); });
  EXPECT_TRUE(queue.Cancel(cancelled));
  last_ran.get_future().wait();
  EXPECT_FALSE(queue.Cancel(cancelled));
  MutexLock lock(recorded.mu);
  EXPECT_EQ(recorded.order, (std::vector<int>{1, 2}));
}

// The queue's thread waits for the earliest timer; cancelling that timer frees
// its entry, and the next Schedule wakes the thread. The wait must not read
// the freed entry on waking (AddressSanitizer reports it when it does).
TEST(TimerQueueTest, CancellingTheTimerBeingWaitedForThenWakingTheQueue) {
  TimerQueue queue;
  for (int round = 0; round < 50; ++round) {
    const uint64_t far = queue.Schedule(Clock::now() + 1h, [] {});
    std::promise<void> ran;
    queue.Schedule(Clock::now(), [&] { ran.set_value(); });
    // After this callback the thread goes back to waiting for `far`.
    ran.get_future().wait();
    EXPECT_TRUE(queue.Cancel(far));
  }
  std::promise<void> woke;
  queue.Schedule(Clock::now(), [&] { woke.set_value(); });
  woke.get_future().wait();
}

}  // namespace
}  // namespace zorv::base
