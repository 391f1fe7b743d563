#include "base/bounded_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zorv::base {
namespace {

TEST(RunBoundedTest, NeverRunsMoreThanTheLimitAndRunsEveryItemOnce) {
  for (size_t limit : {1u, 3u, 20u, 50u}) {
    SCOPED_TRACE(limit);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::atomic<int>> runs(60);
    RunBounded(
        60, limit, Context::Background(),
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
    EXPECT_LE(most.load(), static_cast<int>(limit));
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
}

// One at a time needs no thread of its own: the items run on the caller's.
TEST(RunBoundedTest, ALimitOfOneRunsEveryItemOnTheCallingThread) {
  std::vector<std::thread::id> ran_on;
  RunBounded(5, 1, [&](size_t) { ran_on.push_back(std::this_thread::get_id()); });
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(5, std::this_thread::get_id()));
}

// The socket closes while the first items run: those finish, no further
// item starts, and every item that did not run is reported as skipped.
TEST(RunBoundedTest, StopsStartingItemsOnceTheContextEnds) {
  auto ctx = Context::WithCancel(Context::Background());
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool release = false;
  std::vector<size_t> ran, skipped;
  std::thread closer([&] {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started == 2; });
    ctx->Cancel();
    release = true;
    cv.notify_all();
  });
  RunBounded(
      10, 2, ctx,
      [&](size_t i) {
        std::unique_lock lock(mu);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        ran.push_back(i);
      },
      [&](size_t i) { skipped.push_back(i); });
  closer.join();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(skipped, (std::vector<size_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace zorv::base
