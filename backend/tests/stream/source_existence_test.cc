/*
 * Runs LookUpEach over names with a duplicate, using a lookup that records its name under a mutex
 * and waits on a condition variable for the rest. The count of lookups that saw the full set, and
 * the map of answers, are then checked.
 */
#include "stream/source_existence.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/mutex.h"

namespace zorv::stream {
namespace {

// Every lookup waits until all of them have started: lookups made one after
// another would never see the others start.
TEST(SourceExistenceTest, LooksUpEveryNameAtTheSameTime) {
  const std::vector<std::string> names = {"A", "GONE1", "GONE2", "A", "GONE3"};
  struct {
    base::Mutex mu;
    base::CondVar all_started;
    std::set<std::string> started GUARDED_BY(mu);
    int saw_all GUARDED_BY(mu) = 0;
  } lookups;
  auto exists = [&](const std::string& name) {
    base::MutexLock lock(lookups.mu);
    lookups.started.insert(name);
    lookups.all_started.SignalAll();
    // Five names hold four distinct ones. Run one by one, the first three lookups would time out
    // and only the fourth would find four names started, leaving saw_all at 1.
    if (lookups.all_started.WaitFor(lookups.mu, std::chrono::seconds(30),
                                    [&]() REQUIRES(lookups.mu) { return lookups.started.size() == 4; })) {
      ++lookups.saw_all;
    }
    return name == "A";
  };
  auto answers = LookUpEach(base::StartStdThread, names, 8, exists);
  ASSERT_TRUE(answers.ok()) << answers.error().message();
  {
    base::MutexLock lock(lookups.mu);
    EXPECT_EQ(lookups.saw_all, 4) << "each distinct name once, all at the same time";
  }
  EXPECT_EQ(*answers, (std::map<std::string, bool>{{"A", true}, {"GONE1", false}, {"GONE2", false}, {"GONE3", false}}));
  EXPECT_TRUE(LookUpEach(base::StartStdThread, {}, 8, exists)->empty());
}

}  // namespace
}  // namespace zorv::stream
