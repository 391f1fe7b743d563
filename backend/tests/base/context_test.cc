#include "base/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/timer_queue.h"

namespace zorv::base {
namespace {

using namespace std::chrono_literals;

// A tree's deadlines run on the queue its root was given. While that queue's
// thread cannot start, a deadline is refused with why; one already passed
// needs no thread; once the thread starts, deadlines end their contexts.
TEST(ContextTest, DeadlinesRunOnTheRootsQueueAndAreRefusedWhileItCannotStart) {
  int starts = 0;
  bool refuse = true;
  auto timers = std::make_shared<TimerQueue>([&](std::function<void()> fn) -> Result<std::thread> {
    ++starts;
    if (refuse) return Error("thread start refused: Resource temporarily unavailable");
    return StartStdThread(std::move(fn));
  });
  auto root = Context::NewRoot(timers);
  auto request = Context::WithCancel(root);

  auto refused = Context::WithTimeout(request, 1h);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "cannot start the timer thread: thread start refused: Resource temporarily unavailable");

  auto passed = Context::WithTimeout(request, 0s);
  ASSERT_TRUE(passed.ok());
  EXPECT_TRUE((*passed)->Done());
  EXPECT_EQ((*passed)->Err(), "context deadline exceeded");
  EXPECT_EQ(starts, 1);

  refuse = false;
  auto timed = Context::WithTimeout(request, 1ms);
  ASSERT_TRUE(timed.ok());
  (*timed)->Wait();
  EXPECT_EQ((*timed)->Err(), "context deadline exceeded");
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(request->Done()) << "a child's deadline ends only the child";
}

}  // namespace
}  // namespace zorv::base
