#include "stream/source_existence.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorv::stream {
namespace {

// Every lookup waits until all of them have started: lookups made one after
// another would never see the others start.
TEST(SourceExistenceTest, LooksUpEveryNameAtTheSameTime) {
  const std::vector<std::string> names = {"A", "GONE1", "GONE2", "A", "GONE3"};
  std::mutex mu;
  std::condition_variable all_started;
  std::set<std::string> started;
  int saw_all = 0;
  auto exists = [&](const std::string& name) {
    std::unique_lock lock(mu);
    started.insert(name);
    all_started.notify_all();
    if (all_started.wait_for(lock, std::chrono::seconds(30), [&] { return started.size() == 4; })) ++saw_all;
    return name == "A";
  };
  auto answers = LookUpEach(names, 8, exists);
  EXPECT_EQ(saw_all, 4) << "each distinct name once, all at the same time";
  EXPECT_EQ(answers, (std::map<std::string, bool>{{"A", true}, {"GONE1", false}, {"GONE2", false}, {"GONE3", false}}));
  EXPECT_TRUE(LookUpEach({}, 8, exists).empty());
}

}  // namespace
}  // namespace zorv::stream
