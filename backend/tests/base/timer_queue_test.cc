#include "base/timer_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"

namespace zorv::base {
namespace {

using Clock = TimerQueue::Clock;
using namespace std::chrono_literals;

TEST(TimerQueueTest, RunsDueTimersInTimeOrderAndNeverCancelledOnes) {
  TimerQueue queue(StartStdThread);
  struct {
    Mutex mu;
    std::vector<int> order GUARDED_BY(mu);
  } recorded;
  std::promise<void> cancel_done;
  std::promise<void> last_ran;
  const auto now = Clock::now();
  auto record = [&](int n) {
    return [&, n] {
      MutexLock lock(recorded.mu);
      recorded.order.push_back(n);
    };
  };
  ASSERT_TRUE(queue.Schedule(now + 20ms, record(2)).ok());
  const uint64_t cancelled = queue.Schedule(now + 10ms, record(99)).value();
  // The first timer holds the queue's thread until the cancel is done, so
  // the cancelled timer is still waiting when it is cancelled, however
  // slowly this test runs.
  ASSERT_TRUE(queue.Schedule(now, [&, first = record(1)] {
                     first();
                     cancel_done.get_future().wait();
                   }).ok());
  ASSERT_TRUE(queue.Schedule(now + 30ms, [&] { last_ran.set_value(); }).ok());
  EXPECT_TRUE(queue.Cancel(cancelled));
  cancel_done.set_value();
  last_ran.get_future().wait();
  EXPECT_FALSE(queue.Cancel(cancelled));
  MutexLock lock(recorded.mu);
  EXPECT_EQ(recorded.order, (std::vector<int>{1, 2}));
}

// The queue's thread waits for the earliest timer; cancelling that timer frees
// its entry, and the next Schedule wakes the thread. The wait must not read
// the freed entry on waking (AddressSanitizer reports it when it does).
TEST(TimerQueueTest, CancellingTheTimerBeingWaitedForThenWakingTheQueue) {
  TimerQueue queue(StartStdThread);
  for (int round = 0; round < 50; ++round) {
    const uint64_t far = queue.Schedule(Clock::now() + 1h, [] {}).value();
    std::promise<void> ran;
    ASSERT_TRUE(queue.Schedule(Clock::now(), [&] { ran.set_value(); }).ok());
    // After this callback the thread goes back to waiting for `far`.
    ran.get_future().wait();
    EXPECT_TRUE(queue.Cancel(far));
  }
  std::promise<void> woke;
  ASSERT_TRUE(queue.Schedule(Clock::now(), [&] { woke.set_value(); }).ok());
  woke.get_future().wait();
}

// The thread starts with the first timer, through the starter the queue was
// given; a refused start fails that timer with why, and the next one tries
// again.
TEST(TimerQueueTest, StartsItsThreadWithTheFirstTimerAndAgainAfterARefusal) {
  int starts = 0;
  bool refuse = true;
  TimerQueue queue([&](std::function<void()> fn) -> Result<std::thread> {
    ++starts;
    if (refuse) return Error("thread start refused: Resource temporarily unavailable");
    return StartStdThread(std::move(fn));
  });
  EXPECT_EQ(starts, 0) << "no timer, no thread";
  auto refused = queue.Schedule(Clock::now(), [] { ADD_FAILURE() << "a refused timer never runs"; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "cannot start the timer thread: thread start refused: Resource temporarily unavailable");

  refuse = false;
  std::promise<void> ran;
  ASSERT_TRUE(queue.Schedule(Clock::now(), [&] { ran.set_value(); }).ok());
  ran.get_future().wait();
  ASSERT_TRUE(queue.Schedule(Clock::now() + 1h, [] {}).ok());
  EXPECT_EQ(starts, 2) << "one thread for every later timer";
}

// A context released by its own deadline's callback may hold the last
// reference to the queue: the queue then goes on its own thread, which ends
// by itself instead of waiting for itself.
TEST(TimerQueueTest, AQueueReleasedOnItsOwnThreadLetsTheThreadEnd) {
  // Shared with the thread, which is detached and may finish after the test.
  struct Ended {
    Mutex mu;
    CondVar cv;
    bool ended GUARDED_BY(mu) = false;
  };
  auto thread = std::make_shared<Ended>();
  auto timers = std::make_shared<TimerQueue>([thread](std::function<void()> fn) {
    return StartStdThread([fn = std::move(fn), thread] {
      fn();
      MutexLock lock(thread->mu);
      thread->ended = true;
      thread->cv.SignalAll();
    });
  });
  std::weak_ptr<TimerQueue> queue = timers;
  {
    auto timed = Context::WithTimeout(Context::NewRoot(std::move(timers)), 1ms).value();
    // Only its own callback keeps the context, and so the queue.
    timed->OnDone([keep = timed] {});
  }
  MutexLock lock(thread->mu);
  thread->cv.Wait(thread->mu, [&]() REQUIRES(thread->mu) { return thread->ended; });
  EXPECT_TRUE(queue.expired());
}

}  // namespace
}  // namespace zorv::base
