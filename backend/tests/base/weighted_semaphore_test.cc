// The shared count of units that listings take before inspecting files.
#include "base/weighted_semaphore.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace zorv::base {
namespace {

TEST(WeightedSemaphoreTest, ATakerWaitsUntilEnoughAreFreeAndALargeOneRunsAlone) {
  WeightedSemaphore semaphore(10);
  EXPECT_EQ(semaphore.Acquire(0), 0u);
  // More than the capacity takes all of it.
  EXPECT_EQ(semaphore.Acquire(25), 10u);
  semaphore.Release(10);

  struct {
    Mutex mu;
    std::vector<std::string> order GUARDED_BY(mu);
  } noted;
  auto note = [&](const char* what) {
    MutexLock lock(noted.mu);
    noted.order.push_back(what);
  };
  EXPECT_EQ(semaphore.Acquire(6), 6u);
  std::thread second([&] {
    WeightedSemaphore::Hold hold(semaphore, 6);
    note("second took its units");
  });
  EXPECT_EQ(semaphore.Acquire(4), 4u);  // fits beside the first
  note("first gives back");
  semaphore.Release(4);
  semaphore.Release(6);
  second.join();
  // Everything was given back.
  EXPECT_EQ(semaphore.Acquire(10), 10u);
  MutexLock lock(noted.mu);
  EXPECT_EQ(noted.order, (std::vector<std::string>{"first gives back", "second took its units"}));
}

}  // namespace
}  // namespace zorv::base
