#include <sys/stat.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "datastore/datastore.h"

namespace zorv::datastore {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class DatastoreTest : public testing::Test {
 protected:
  DatastoreTest() {
    std::string pattern = (fs::temp_directory_path() / "zorv-db-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~DatastoreTest() override { fs::remove_all(dir_); }

  std::unique_ptr<SqliteDatastore> OpenOrDie(milliseconds wait = milliseconds(1000)) {
    auto db = SqliteDatastore::Open(dir_, logging::Logger(), wait);
    EXPECT_TRUE(db.ok()) << db.error().message();
    return db.ok() ? std::move(db.value()) : nullptr;
  }

  fs::path dir_;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries AllEntries(const Bucket& bucket) {
  Entries entries;
  bucket.ForEach([&](std::string_view k, std::string_view v) {
    entries.emplace_back(std::string(k), std::string(v));
  });
  return entries;
}

TEST_F(DatastoreTest, CreatesPrivateFileAndKeepsDataAcrossReopen) {
  {
    auto db = OpenOrDie();
    ASSERT_TRUE(db->Update([](Tx& tx) -> base::Status {
      auto settings = tx.CreateBucketIfNotExists("global_settings");
      if (!settings.ok()) return settings.error();
      return settings->Put("settings", "v1");
    }).ok());
    EXPECT_EQ(db->path(), dir_ / "zorv.db");
  }
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "zorv.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto db = OpenOrDie();
  std::optional<std::string> value;
  ASSERT_TRUE(db->View([&](Tx& tx) {
    if (auto bucket = tx.GetBucket("global_settings")) value = bucket->Get("settings");
    return base::Ok();
  }).ok());
  EXPECT_EQ(value, "v1");
}

TEST_F(DatastoreTest, NestedBucketsHoldTheirOwnEntries) {
  auto db = OpenOrDie();
  ASSERT_TRUE(db->Update([](Tx& tx) -> base::Status {
    auto connection = tx.CreateBucketIfNotExists("connection");
    auto settings = connection->CreateBucketIfNotExists("c1");
    auto view_state = settings->CreateBucketIfNotExists("view_state");
    if (base::Status s = connection->Put("c1", "record"); !s.ok()) return s;
    if (base::Status s = view_state->Put("c1", "state"); !s.ok()) return s;
    // Asking again returns the same bucket.
    auto again = connection->CreateBucketIfNotExists("c1");
    return again->Put("k", "v");
  }).ok());
  ASSERT_TRUE(db->View([](Tx& tx) {
    auto connection = tx.GetBucket("connection");
    EXPECT_TRUE(connection.has_value());
    EXPECT_EQ(AllEntries(*connection), (Entries{{"c1", "record"}}));
    auto settings = connection->NestedBucket("c1");
    EXPECT_EQ(AllEntries(*settings), (Entries{{"k", "v"}}));
    EXPECT_EQ(settings->NestedBucket("view_state")->Get("c1"), "state");
    EXPECT_FALSE(settings->NestedBucket("missing").has_value());
    EXPECT_FALSE(tx.GetBucket("c1").has_value());
    EXPECT_EQ(tx.BucketNames(), std::vector<std::string>{"connection"});
    return base::Ok();
  }).ok());
}

TEST_F(DatastoreTest, DeleteBucketRemovesEverythingInside) {
  auto db = OpenOrDie();
  ASSERT_TRUE(db->Update([](Tx& tx) {
    auto top = tx.CreateBucketIfNotExists("top");
    auto child = top->CreateBucketIfNotExists("child");
    auto grandchild = child->CreateBucketIfNotExists("grandchild");
    EXPECT_TRUE(top->Put("a", "1").ok());
    EXPECT_TRUE(child->Put("b", "2").ok());
    EXPECT_TRUE(grandchild->Put("c", "3").ok());
    return tx.CreateBucketIfNotExists("other")->Put("keep", "me");
  }).ok());
  ASSERT_TRUE(db->Update([](Tx& tx) { return tx.DeleteBucket("top"); }).ok());
  ASSERT_TRUE(db->Update([](Tx& tx) {
    EXPECT_FALSE(tx.GetBucket("top").has_value());
    // A new bucket of the same name starts empty.
    auto top = tx.CreateBucketIfNotExists("top");
    EXPECT_TRUE(AllEntries(*top).empty());
    EXPECT_TRUE(top->NestedBucketNames().empty());
    EXPECT_EQ(tx.GetBucket("other")->Get("keep"), "me");
    return base::Ok();
  }).ok());
  base::Status missing = db->Update([](Tx& tx) { return tx.DeleteBucket("absent"); });
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(base::ErrorKind::kNotFound));
  EXPECT_EQ(missing.error().message(), "bucket not found");
}

TEST_F(DatastoreTest, ForEachAndBucketNamesGoInByteOrder) {
  auto db = OpenOrDie();
  const std::string high("\xff", 1);
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(db->Update([&](Tx& tx) {
    auto b = tx.CreateBucketIfNotExists("b");
    for (const std::string& key : {std::string("b"), high, std::string("ab"), std::string("a"),
                                   std::string("B"), with_nul}) {
      EXPECT_TRUE(b->Put(key, key == "a" ? "" : "v").ok());
    }
    for (const char* name : {"z", "A", "m"}) EXPECT_TRUE(b->CreateBucketIfNotExists(name).ok());
    return b->Put("b", "replaced");
  }).ok());
  ASSERT_TRUE(db->View([&](Tx& tx) {
    auto b = tx.GetBucket("b");
    EXPECT_EQ(AllEntries(*b), (Entries{{"B", "v"},
                                       {"a", ""},
                                       {with_nul, "v"},
                                       {"ab", "v"},
                                       {"b", "replaced"},
                                       {high, "v"}}));
    EXPECT_EQ(b->NestedBucketNames(), (std::vector<std::string>{"A", "m", "z"}));
    EXPECT_EQ(b->Get("a"), "");
    return base::Ok();
  }).ok());
}

TEST_F(DatastoreTest, ReadOnlyTransactionRefusesWrites) {
  auto db = OpenOrDie();
  ASSERT_TRUE(db->Update([](Tx& tx) { return tx.CreateBucketIfNotExists("b").status(); }).ok());
  ASSERT_TRUE(db->View([](Tx& tx) {
    EXPECT_FALSE(tx.writable());
    auto b = tx.GetBucket("b");
    std::vector<base::Status> attempts = {
        b->Put("k", "v"),
        b->Delete("k"),
        b->CreateBucketIfNotExists("n").status(),
        b->DeleteBucket("n"),
        tx.CreateBucketIfNotExists("c").status(),
        tx.DeleteBucket("b"),
    };
    for (const base::Status& attempt : attempts) {
      EXPECT_TRUE(!attempt.ok() && attempt.error().Is(base::ErrorKind::kFailedPrecondition) &&
                  attempt.error().message() == "tx not writable");
    }
    return base::Ok();
  }).ok());
}

TEST_F(DatastoreTest, FailedUpdateLeavesNothingBehind) {
  auto db = OpenOrDie();
  base::Status failed = db->Update([](Tx& tx) -> base::Status {
    EXPECT_TRUE(tx.CreateBucketIfNotExists("b")->Put("k", "v").ok());
    return base::Error("validation failed");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "validation failed");

  base::Status thrown = db->Update([](Tx& tx) -> base::Status {
    EXPECT_TRUE(tx.CreateBucketIfNotExists("c")->Put("k", "v").ok());
    throw std::runtime_error("parse error");
  });
  ASSERT_FALSE(thrown.ok());
  EXPECT_NE(thrown.error().message().find("parse error"), std::string::npos);

  ASSERT_TRUE(db->View([](Tx& tx) {
    EXPECT_TRUE(tx.BucketNames().empty());
    return base::Ok();
  }).ok());
}

TEST_F(DatastoreTest, NestedTransactionOnOneThreadFailsInsteadOfDeadlocking) {
  auto db = OpenOrDie();
  base::Status inner;
  ASSERT_TRUE(db->Update([&](Tx&) {
    inner = db->View([](Tx&) { return base::Ok(); });
    return base::Ok();
  }).ok());
  EXPECT_FALSE(inner.ok());
}

TEST_F(DatastoreTest, SecondOpenWaitsForTheLockThenTimesOut) {
  auto first = OpenOrDie();
  auto start = std::chrono::steady_clock::now();
  auto second = SqliteDatastore::Open(dir_, logging::Logger(), milliseconds(300));
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().Is(base::ErrorKind::kTimeout)) << second.error().message();
  EXPECT_GE(waited, milliseconds(300));

  ASSERT_TRUE(first->Close().ok());
  auto third = SqliteDatastore::Open(dir_, logging::Logger(), milliseconds(300));
  EXPECT_TRUE(third.ok());
}

TEST_F(DatastoreTest, SecondOpenSucceedsWhenTheHolderLetsGoInTime) {
  auto first = OpenOrDie();
  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_TRUE(first->Close().ok());
  });
  auto second = SqliteDatastore::Open(dir_, logging::Logger(), milliseconds(2000));
  closer.join();
  EXPECT_TRUE(second.ok());
}

TEST_F(DatastoreTest, CloseWaitsForTheRunningTransactionAndLaterOnesFail) {
  auto db = OpenOrDie();
  std::promise<void> started;
  std::thread writer([&] {
    EXPECT_TRUE(db->Update([&](Tx& tx) {
      started.set_value();
      std::this_thread::sleep_for(milliseconds(200));
      return tx.CreateBucketIfNotExists("b")->Put("k", "committed");
    }).ok());
  });
  started.get_future().wait();
  EXPECT_TRUE(db->Close().ok());
  writer.join();

  base::Status later = db->View([](Tx&) { return base::Ok(); });
  ASSERT_FALSE(later.ok());
  EXPECT_TRUE(later.error().Is(base::ErrorKind::kFailedPrecondition));
  EXPECT_EQ(later.error().message(), "database not open");
  EXPECT_TRUE(db->Close().ok());  // closing twice is harmless

  auto reopened = OpenOrDie();
  std::optional<std::string> value;
  EXPECT_TRUE(reopened->View([&](Tx& tx) {
    value = tx.GetBucket("b")->Get("k");
    return base::Ok();
  }).ok());
  EXPECT_EQ(value, "committed");
}

TEST_F(DatastoreTest, ReportsAFolderThatCannotHoldTheFile) {
  auto db = SqliteDatastore::Open(dir_ / "missing" / "db", logging::Logger(), milliseconds(100));
  EXPECT_FALSE(db.ok());
}

}  // namespace
}  // namespace zorv::datastore
