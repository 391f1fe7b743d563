// The in-memory store of a watch: what it records from a batch, what a new
// subscriber gets first, and the bounds that keep a busy bucket from growing
// the backend's memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/watch_store.h"

namespace zorv::kv {
namespace {

std::vector<Entry> Batch(int first_revision, int count, const std::string& value = "v") {
  std::vector<Entry> batch;
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.key = "k" + std::to_string(first_revision + i);
    entry.value = value;
    entry.revision = static_cast<uint64_t>(first_revision + i);
    batch.push_back(entry);
  }
  return batch;
}

std::vector<uint64_t> Revisions(const WatchUpdateList& list) {
  std::vector<uint64_t> revisions;
  for (const auto& entry : list) revisions.push_back(entry->revision);
  return revisions;
}
std::vector<uint64_t> Revisions(const WatchNews& news) { return Revisions(news.changes); }

class WatchStoreTest : public ::testing::Test {
 protected:
  base::ContextPtr ctx_ = base::Context::WithCancel(base::Context::Background());
};

TEST_F(WatchStoreTest, ANewSubscriberGetsTheHistoryNewestFirstThenEachBatch) {
  auto store = WatchUpdates::New(ctx_, 100);
  auto empty = store->Subscribe();
  EXPECT_EQ(Revisions(*empty->TryReceive()), std::vector<uint64_t>{});

  store->PrependUpdates(Batch(1, 3));
  auto later = store->Subscribe();
  EXPECT_EQ(Revisions(*later->TryReceive()), (std::vector<uint64_t>{3, 2, 1}));
  EXPECT_EQ(Revisions(*empty->TryReceive()), (std::vector<uint64_t>{3, 2, 1}));

  store->PrependUpdates(Batch(4, 1));
  EXPECT_EQ(Revisions(*later->TryReceive()), std::vector<uint64_t>{4});
}

// A slow socket never holds the watch up (nothing here waits), and it skips
// no change either: batches join the list it has not taken yet.
TEST_F(WatchStoreTest, BatchesASubscriberHasNotTakenYetAreJoinedNotSkipped) {
  auto store = WatchUpdates::New(ctx_, 5);
  auto slow = store->Subscribe();  // its history list still waits
  store->PrependUpdates(Batch(1, 2));
  store->PrependUpdates(Batch(3, 2));
  EXPECT_EQ(Revisions(*slow->TryReceive()), (std::vector<uint64_t>{4, 3, 2, 1}));
  EXPECT_FALSE(slow->TryReceive().has_value());

  // What waits stays within the buffer size, newest kept.
  store->PrependUpdates(Batch(5, 2));
  store->PrependUpdates(Batch(7, 2));
  store->PrependUpdates(Batch(9, 2));
  EXPECT_EQ(Revisions(*slow->TryReceive()), (std::vector<uint64_t>{10, 9, 8, 7, 6}));
}

TEST_F(WatchStoreTest, ABatchKeepsItsNewestBufferSizeEntries) {
  auto store = WatchUpdates::New(ctx_, 100);
  store->PrependUpdates(Batch(1, 150));
  WatchUpdateList history = store->GetUpdates();
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front()->revision, 51u);
  EXPECT_EQ(history.back()->revision, 150u);
}

TEST_F(WatchStoreTest, TheHistoryIsBoundedByEntriesAndValueBytes) {
  auto by_entries = WatchUpdates::New(ctx_, 100, WatchStoreLimits{.max_entries = 250, .max_value_bytes = 1 << 20});
  for (int i = 0; i < 10; ++i) by_entries->PrependUpdates(Batch(1 + i * 100, 100));
  WatchUpdateList kept = by_entries->GetUpdates();
  ASSERT_EQ(kept.size(), 250u);
  EXPECT_EQ(kept.front()->revision, 751u);
  EXPECT_EQ(kept.back()->revision, 1000u);

  auto by_bytes = WatchUpdates::New(ctx_, 100, WatchStoreLimits{.max_entries = 1000, .max_value_bytes = 1000});
  by_bytes->PrependUpdates(Batch(1, 30, std::string(100, 'x')));
  EXPECT_EQ(Revisions(by_bytes->GetUpdates()), (std::vector<uint64_t>{21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
}

TEST_F(WatchStoreTest, DroppedAndClearedChangesAreNoLongerFound) {
  auto store = WatchUpdates::New(ctx_, 10, WatchStoreLimits{.max_entries = 2});
  store->PrependUpdates(Batch(1, 1));
  const std::string oldest = store->GetUpdates().front()->id;
  ASSERT_TRUE(store->GetWatchUpdateEntryById(oldest).has_value());
  EXPECT_EQ(store->GetWatchUpdateEntryById(oldest)->key, "k1");
  store->PrependUpdates(Batch(2, 2));
  EXPECT_FALSE(store->GetWatchUpdateEntryById(oldest).has_value());

  const std::string kept = store->GetUpdates().back()->id;
  store->Clear();
  EXPECT_FALSE(store->GetWatchUpdateEntryById(kept).has_value());
  EXPECT_EQ(Revisions(*store->Subscribe()->TryReceive()), std::vector<uint64_t>{});
}

// While its connection is down a watch receives nothing: every subscriber
// hears that it stopped and why, one that comes meanwhile with its history,
// and all of them when it resumes. Nothing waits: news still waiting takes
// the newer in.
TEST_F(WatchStoreTest, SubscribersHearWhenTheWatchStopsAndResumes) {
  auto store = WatchUpdates::New(ctx_, 100);
  auto early = store->Subscribe();
  (void)early->TryReceive();
  store->PrependUpdates(Batch(1, 1));
  store->SetState({true, "connection down"});
  store->SetState({true, "connection down"});  // no news
  std::optional<WatchNews> news = early->TryReceive();
  ASSERT_TRUE(news && news->state);
  EXPECT_EQ(Revisions(*news), std::vector<uint64_t>{1});
  EXPECT_TRUE(news->state->stopped);
  EXPECT_EQ(news->state->reason, "connection down");
  EXPECT_FALSE(early->TryReceive().has_value());

  auto late = store->Subscribe();
  news = late->TryReceive();
  ASSERT_TRUE(news && news->state);
  EXPECT_EQ(Revisions(*news), std::vector<uint64_t>{1});
  EXPECT_TRUE(news->state->stopped);

  store->SetState({});
  store->PrependUpdates(Batch(2, 1));
  for (auto& queue : {early, late}) {
    news = queue->TryReceive();
    ASSERT_TRUE(news && news->state);
    EXPECT_FALSE(news->state->stopped);
    EXPECT_EQ(Revisions(*news), std::vector<uint64_t>{2});
  }
  news = store->Subscribe()->TryReceive();
  ASSERT_TRUE(news);
  EXPECT_FALSE(news->state.has_value()) << "a running watch has no news of its state";
}

TEST_F(WatchStoreTest, TheEndOfTheWatchClosesEveryQueue) {
  auto store = WatchUpdates::New(ctx_, 100);
  auto queue = store->Subscribe();
  auto unsubscribed = store->Subscribe();
  store->Unsubscribe(unsubscribed);
  EXPECT_TRUE(unsubscribed->closed());
  ctx_->Cancel();
  EXPECT_TRUE(queue->closed());
  EXPECT_EQ(Revisions(*queue->TryReceive()), std::vector<uint64_t>{});  // the history stays readable
  auto after = store->Subscribe();
  EXPECT_TRUE(after->closed());
}

}  // namespace
}  // namespace zorv::kv
