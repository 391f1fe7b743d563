#include "cache/cache.h"

#include <any>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zorv::cache {
namespace {

using StreamNames = std::shared_ptr<const std::vector<std::string>>;

TEST(TypedCacheTest, GetWithAnotherTypeIsAMiss) {
  Cache cache;
  auto names = NewTypedCache<StreamNames>(cache, "streams_");
  auto count = NewTypedCache<int>(cache, "streams_");
  EXPECT_FALSE(names.Get("conn-a").has_value());

  ASSERT_TRUE(names.Set("conn-a", std::make_shared<const std::vector<std::string>>(
                                      std::vector<std::string>{"ORDERS", "EVENTS"})));
  const auto got = names.Get("conn-a");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, (std::vector<std::string>{"ORDERS", "EVENTS"}));
  EXPECT_FALSE(count.Get("conn-a").has_value());
}

TEST(TypedCacheTest, ConnectionsNeverSeeEachOthersValues) {
  Cache cache;
  auto servers = NewTypedCache<std::string>(cache, "servers_list");
  servers.Set("conn-a", "list of a");
  servers.Set("conn-b", "list of b");
  EXPECT_EQ(servers.Get("conn-a").value_or(""), "list of a");
  EXPECT_EQ(servers.Get("conn-b").value_or(""), "list of b");

  cache.Clear("conn-a");
  EXPECT_FALSE(servers.Get("conn-a").has_value());
  EXPECT_EQ(servers.Get("conn-b").value_or(""), "list of b");
  // Stores after a clear are kept.
  servers.Set("conn-a", "fresh");
  EXPECT_EQ(servers.Get("conn-a").value_or(""), "fresh");
}

TEST(CacheTest, ClearingAnUnknownConnectionCreatesNothing) {
  Cache cache;
  cache.Clear("never-used");
  cache.Clear("");
  EXPECT_FALSE(cache.Get("never-used", "kv_buckets").has_value());
  // Still usable for that connection afterwards.
  EXPECT_TRUE(cache.Set("never-used", "kv_buckets", 1));
  EXPECT_TRUE(cache.Get("never-used", "kv_buckets").has_value());
}

// Take empties the store as Clear does and hands its values to the caller,
// who may let go of them later.
TEST(CacheTest, TakeEmptiesTheStoreAndHandsBackWhatItHeld) {
  Cache cache;
  auto names = NewTypedCache<StreamNames>(cache, "streams_");
  auto list = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"ORDERS"});
  names.Set("conn-a", list);
  names.Set("conn-b", list);
  Cache::Entries taken = cache.Take("conn-a");
  EXPECT_FALSE(names.Get("conn-a").has_value());
  EXPECT_TRUE(names.Get("conn-b").has_value());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(std::any_cast<StreamNames>(taken.at("streams_")), list);
  EXPECT_EQ(list.use_count(), 3) << "still held by the caller and conn-b";
  taken.clear();
  EXPECT_EQ(list.use_count(), 2);
  EXPECT_TRUE(cache.Take("never-used").empty());
}

TEST(CacheTest, ConcurrentStoresReadsAndClears) {
  Cache cache;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      const std::string selector = "conn-" + std::to_string(t % 3);
      auto typed = NewTypedCache<int>(cache, "key");
      for (int i = 0; i < 2000; ++i) {
        typed.Set(selector, i);
        typed.Get(selector);
        if (i % 100 == 0) cache.Clear(selector);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto typed = NewTypedCache<int>(cache, "key");
  typed.Set("conn-0", 7);
  EXPECT_EQ(typed.Get("conn-0").value_or(-1), 7);
}

}  // namespace
}  // namespace zorv::cache
