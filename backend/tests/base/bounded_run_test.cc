#include "base/bounded_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/mutex.h"

namespace zorv::base {
namespace {

// Meeting points for items in batches of `size`: each item arrives at its
// batch's and waits for the rest of the batch. Items that never run at once
// would wait for each other for ever, so the wait is bounded; once one item
// has given up, the meetings are off and nobody waits any more.
class Meetings {
 public:
  Meetings(size_t count, size_t size) : size_(size), arrived_((count + size - 1) / size) {}

  // False when the item's batch did not gather.
  bool ArriveAndWait(size_t item) {
    MutexLock lock(mu_);
    size_t& arrived = arrived_[item / size_];
    ++arrived;
    changed_.SignalAll();
    if (!changed_.WaitFor(mu_, std::chrono::seconds(30), [&]() REQUIRES(mu_) { return arrived >= size_ || called_off_; })) {
      called_off_ = true;
      changed_.SignalAll();
    }
    return arrived >= size_;
  }

 private:
  const size_t size_;
  Mutex mu_;
  CondVar changed_;
  std::vector<size_t> arrived_ GUARDED_BY(mu_);  // per batch
  bool called_off_ GUARDED_BY(mu_) = false;
};

TEST(RunBoundedTest, NeverRunsMoreThanTheLimitAndRunsEveryItemOnce) {
  for (size_t limit : {1u, 3u, 20u, 50u}) {
    SCOPED_TRACE(limit);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::atomic<int>> runs(60);
    Status ran = RunBounded(
        StartStdThread, 60, limit, Context::Background(),
        [&](size_t i) {
          int now = ++running;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::yield();
          ++runs[i];
          --running;
        },
        [](size_t) { ADD_FAILURE() << "nothing is skipped while the context lives"; });
    EXPECT_TRUE(ran.ok());
    EXPECT_LE(most.load(), static_cast<int>(limit));
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
}

// As many items run at once as the limit allows: with a limit of at least
// the count all of them, otherwise the items in batches of `limit`, each
// batch meeting before any of it returns. Items run one after the other
// would never meet.
TEST(RunBoundedTest, RunsAsManyAtOnceAsTheLimitAllows) {
  struct Case {
    size_t count;
    size_t limit;
  };
  for (const Case c : {Case{2, 2}, Case{4, 4}, Case{4, 10}, Case{6, 3}}) {
    SCOPED_TRACE(testing::Message() << c.count << " items, at most " << c.limit << " at once");
    const size_t batch = std::min(c.count, c.limit);
    Meetings meetings(c.count, batch);
    std::vector<std::atomic<bool>> met(c.count);
    Status ran = RunBounded(StartStdThread, c.count, c.limit, [&](size_t i) { met[i] = meetings.ArriveAndWait(i); });
    EXPECT_TRUE(ran.ok());
    for (size_t i = 0; i < c.count; ++i) EXPECT_TRUE(met[i]) << "item " << i << " ran without its batch";
    if (HasFailure()) return;  // each further case would wait out the bound again
  }
}

// One at a time needs no thread of its own: the items run on the caller's.
TEST(RunBoundedTest, ALimitOfOneRunsEveryItemOnTheCallingThread) {
  std::vector<std::thread::id> ran_on;
  EXPECT_TRUE(RunBounded(StartStdThread, 5, 1, [&](size_t) { ran_on.push_back(std::this_thread::get_id()); }).ok());
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(5, std::this_thread::get_id()));
}

// The socket closes while the first items run: those finish, no further
// item starts, and every item that did not run is reported as skipped.
TEST(RunBoundedTest, StopsStartingItemsOnceTheContextEnds) {
  auto ctx = Context::WithCancel(Context::Background());
  struct {
    Mutex mu;
    CondVar changed;
    int started GUARDED_BY(mu) = 0;
    bool release GUARDED_BY(mu) = false;
    std::vector<size_t> ran GUARDED_BY(mu);
  } items;
  std::vector<size_t> skipped;
  std::thread closer([&] {
    MutexLock lock(items.mu);
    items.changed.Wait(items.mu, [&]() REQUIRES(items.mu) { return items.started == 2; });
    ctx->Cancel();
    items.release = true;
    items.changed.SignalAll();
  });
  Status ran = RunBounded(
      StartStdThread, 10, 2, ctx,
      [&](size_t i) {
        MutexLock lock(items.mu);
        ++items.started;
        items.changed.SignalAll();
        items.changed.Wait(items.mu, [&]() REQUIRES(items.mu) { return items.release; });
        items.ran.push_back(i);
      },
      [&](size_t i) { skipped.push_back(i); });
  closer.join();
  EXPECT_TRUE(ran.ok());
  MutexLock lock(items.mu);
  std::sort(items.ran.begin(), items.ran.end());
  EXPECT_EQ(items.ran, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(skipped, (std::vector<size_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

// An item that throws, on a thread of the runner's or on the caller's, ends
// neither the process nor the other items: its failure is the answer. The
// two items meet, so each runs on a thread of its own.
TEST(RunBoundedTest, AnItemThatThrowsIsTheFailureOfTheRun) {
  const std::thread::id caller = std::this_thread::get_id();
  for (bool on_caller : {false, true}) {
    SCOPED_TRACE(on_caller ? "thrown on the calling thread" : "thrown on a worker");
    Meetings meetings(2, 2);
    std::atomic<int> returned{0};
    Status ran = RunBounded(StartStdThread, 2, 2, [&](size_t i) {
      meetings.ArriveAndWait(i);
      if ((std::this_thread::get_id() == caller) == on_caller) throw std::runtime_error("no room");
      ++returned;
    });
    ASSERT_FALSE(ran.ok());
    EXPECT_THAT(ran.error().message(), testing::MatchesRegex("task [01] failed: no room"));
    EXPECT_EQ(returned.load(), 1) << "the other item ran to its end";
  }
}

}  // namespace
}  // namespace zorv::base
