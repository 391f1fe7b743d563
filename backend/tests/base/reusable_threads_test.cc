/*
 * Checks ReusableThreads, which runs jobs on threads that wait a limited idle time for another job
 * before they end. The tests follow a thread through reuse, parallel jobs, idle expiry, stopping
 * and a failed start. Jobs report back through promises, so the tests wait for events rather than
 * sleep for guessed times. Thread counts that change after a job has reported are polled with
 * Eventually.
 */
#include "base/reusable_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "support/eventually.h"

namespace zorv::base {
namespace {

using namespace std::chrono_literals;
using testsupport::Eventually;

// Waits for the job that sets it, for at most ten seconds.
bool Arrives(std::future<void>& done) { return done.wait_for(10s) == std::future_status::ready; }

TEST(ReusableThreadsTest, AJobAfterAnotherHasReturnedRunsOnTheWaitingThread) {
  // The idle life of an hour keeps the thread from expiring between the two jobs, which would give
  // the second one another thread.
  ReusableThreads threads(1h);
  std::promise<std::thread::id> first, second;
  ASSERT_TRUE(threads.Run([&] { first.set_value(std::this_thread::get_id()); }).ok());
  // The id arrives from inside the job, so having it does not yet mean that the thread is free for
  // another.
  const std::thread::id first_id = first.get_future().get();
  // The thread is offered again once its job has returned.
  ASSERT_TRUE(Eventually(10s, "the thread to wait for the next job", [&] { return threads.Waiting() == 1; }));
  ASSERT_TRUE(threads.Run([&] { second.set_value(std::this_thread::get_id()); }).ok());
  EXPECT_EQ(second.get_future().get(), first_id);
  EXPECT_EQ(threads.Threads(), 1u);
}

TEST(ReusableThreadsTest, JobsAtTheSameTimeGetThreadsOfTheirOwn) {
  ReusableThreads threads(1h);
  // Each job waits for the other: both run only if they run at once.
  std::promise<void> a_started, b_started;
  auto a_seen = a_started.get_future().share();
  auto b_seen = b_started.get_future().share();
  std::promise<void> a_done, b_done;
  ASSERT_TRUE(threads.Run([&] {
    a_started.set_value();
    b_seen.wait();
    a_done.set_value();
  }).ok());
  ASSERT_TRUE(threads.Run([&] {
    b_started.set_value();
    a_seen.wait();
    b_done.set_value();
  }).ok());
  auto a = a_done.get_future(), b = b_done.get_future();
  EXPECT_TRUE(Arrives(a));
  EXPECT_TRUE(Arrives(b));
  EXPECT_EQ(threads.Threads(), 2u);
}

TEST(ReusableThreadsTest, AWaitingThreadEndsAfterItsIdleLife) {
  // Short enough for the thread to expire well within the ten seconds that the poll below allows.
  ReusableThreads threads(20ms);
  std::promise<void> ran;
  ASSERT_TRUE(threads.Run([&] { ran.set_value(); }).ok());
  auto done = ran.get_future();
  ASSERT_TRUE(Arrives(done));
  EXPECT_TRUE(Eventually(10s, "the idle thread to end", [&] { return threads.Threads() == 0; }));
  // A later job starts a thread afresh.
  std::promise<void> again;
  ASSERT_TRUE(threads.Run([&] { again.set_value(); }).ok());
  auto later = again.get_future();
  EXPECT_TRUE(Arrives(later));
}

TEST(ReusableThreadsTest, StopWaitsForRunningJobsAndRefusesNewOnes) {
  ReusableThreads threads(1h);
  std::promise<void> started;
  std::atomic<bool> finished{false};
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_TRUE(threads.Run([&] {
    started.set_value();
    released.wait();
    finished = true;
  }).ok());
  // Makes sure that the job is really running, not just accepted, when Stop is called.
  started.get_future().wait();
  // Stop waits for the job, and the job waits for the release that this thread gives below. Called
  // directly here, Stop would block forever.
  auto stopped = std::async(std::launch::async, [&] { threads.Stop(); });
  release.set_value();
  stopped.get();
  EXPECT_TRUE(finished);
  EXPECT_EQ(threads.Threads(), 0u);
  bool ran = false;
  // A plain bool is enough because the refused job must not run on any thread.
  Status refused = threads.Run([&] { ran = true; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "no thread can take the job: stopping");
  EXPECT_FALSE(ran);
}

TEST(ReusableThreadsTest, AThreadThatCannotStartFailsOnlyItsJob) {
  int starts = 0;
  ReusableThreads threads(1h, [&starts](std::function<void()> fn) -> Result<std::thread> {
    // Only the first start fails. The counter is already past zero at the second call, which
    // starts a real thread.
    if (starts++ == 0) return Error("simulated: thread limit reached: Resource temporarily unavailable");
    return std::thread(std::move(fn));
  });
  bool dropped_ran = false;
  Status failed = threads.Run([&] { dropped_ran = true; });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "cannot start a thread: simulated: thread limit reached: Resource temporarily unavailable");
  std::promise<void> ran;
  ASSERT_TRUE(threads.Run([&] { ran.set_value(); }).ok());
  auto done = ran.get_future();
  EXPECT_TRUE(Arrives(done));
  // Checked after the second job has run, so it also shows that the failed job was not kept and
  // handed to the thread that started later.
  EXPECT_FALSE(dropped_ran);
}

}  // namespace
}  // namespace zorv::base
