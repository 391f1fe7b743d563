/*
 * Runs SqliteDatastore on a real file in a fresh temporary folder and checks nested buckets,
 * commit and rollback, and how openers and closers wait for each other. Data is usually written in
 * one transaction and read in a later one, so the checks see what was committed. The tests about
 * waiting put the blocking call in a WatchedCall and poll with Eventually until its thread sleeps
 * or has returned. Only then do they let the other side go on, so no fixed delay decides the
 * result.
 */
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "datastore/datastore.h"
#include "support/eventually.h"

namespace zorv::datastore {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testsupport::Eventually;
using testsupport::kEventuallyBound;

// A call on a thread of its own, watched from outside: a test sees it
// blocked in the kernel (waiting for a lock, or between two tries for one)
// without guessing how long that takes.
class WatchedCall {
 public:
  // tid_ is set before the call and returned_ after it, so a nonzero tid_ with returned_ still
  // false means the call is about to run, running or just ending.
  explicit WatchedCall(std::function<void()> call)
      : thread_([this, call = std::move(call)] {
          tid_ = ::gettid();
          call();
          returned_ = true;
        }) {}
  // Leaving the scope waits for the call to end. Whatever the call waits for must be let go before
  // that, and what the call wrote can be read without a lock afterwards.
  ~WatchedCall() { thread_.join(); }
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;

  bool Returned() const { return returned_; }

  // The thread sleeps ("S" in its /proc stat line) before the call returned.
  bool Blocked() const {
    // Zero means the thread has not stored its ID yet, so there is no stat file to look at.
    const pid_t tid = tid_;
    if (tid == 0 || returned_) return false;
    std::ifstream stat_file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may itself contain ") ", so the search runs from
    // the end. In "42 (a) b) S 1" the last match is just before the S, and the state letter is two
    // characters further on. A file that could not be read gives an empty string, no match, and so
    // "not blocked".
    const size_t name_end = stat.rfind(") ");
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
  }

 private:
  std::atomic<pid_t> tid_ = 0;
  std::atomic<bool> returned_ = false;
  std::thread thread_;  // last: it starts once the fields above exist
};

class DatastoreTest : public testing::Test {
 protected:
  DatastoreTest() {
    // mkdtemp writes the chosen name over the X's, so it needs a buffer it can change, not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "zorv-db-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~DatastoreTest() override { fs::remove_all(dir_); }

  // The wait is the longest Open keeps trying for a file that another holder has.
  std::unique_ptr<SqliteDatastore> OpenOrDie(milliseconds wait = milliseconds(1000)) {
    auto db = SqliteDatastore::Open(dir_, logging::Logger(), wait);
    EXPECT_TRUE(db.ok()) << db.error().message();
    return db.ok() ? std::move(db.value()) : nullptr;
  }

  fs::path dir_;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keeps the order ForEach delivers, so comparing the result checks the order as well as the
// content. Keys and values are copied out of the views, which lets the list be used after the
// walk.
Entries AllEntries(const Bucket& bucket) {
  Entries entries;
  bucket.ForEach([&](std::string_view k, std::string_view v) {
    entries.emplace_back(std::string(k), std::string(v));
  });
  return entries;
}

TEST_F(DatastoreTest, CreatesPrivateFileAndKeepsDataAcrossReopen) {
  {
    // The inner scope destroys this database, which frees the file for the second open below.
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
  // The mask drops the file type bits; 0600 is reading and writing for the owner alone.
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
    // The name c1 serves as a key in connection, as a bucket nested in it and as a key in
    // view_state. The reads below show that none of them hides or overwrites another.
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
    // A lookup on the transaction sees top-level buckets only, so the nested c1 is not found
    // there.
    EXPECT_FALSE(tx.GetBucket("c1").has_value());
    EXPECT_EQ(tx.BucketNames(), std::vector<std::string>{"connection"});
    return base::Ok();
  }).ok());
}

TEST_F(DatastoreTest, DeleteBucketRemovesEverythingInside) {
  auto db = OpenOrDie();
  // Data sits at three levels, so the deletion has to reach below direct children; the other
  // bucket shows that it does not reach sideways.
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
  // As a signed char this byte would be negative and sort first; in byte order it is 255 and comes
  // last.
  const std::string high("\xff", 1);
  // The length is given because the string would otherwise end at the NUL, leaving just "a".
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(db->Update([&](Tx& tx) {
    auto b = tx.CreateBucketIfNotExists("b");
    for (const std::string& key : {std::string("b"), high, std::string("ab"), std::string("a"),
                                   std::string("B"), with_nul}) {
      // One key gets an empty value, to show that an empty entry is still listed and found.
      EXPECT_TRUE(b->Put(key, key == "a" ? "" : "v").ok());
    }
    for (const char* name : {"z", "A", "m"}) EXPECT_TRUE(b->CreateBucketIfNotExists(name).ok());
    return b->Put("b", "replaced");
  }).ok());
  ASSERT_TRUE(db->View([&](Tx& tx) {
    auto b = tx.GetBucket("b");
    // B (0x42) comes before a (0x61), and a key comes before longer ones that start with it: "a",
    // then "a\0b", then "ab".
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
    // The bucket n does not exist, yet deleting it must give the same refusal as the rest: the
    // check for a writable transaction comes before the lookup.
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
  // The Put succeeds inside the transaction; it is the error returned afterwards that undoes it.
  base::Status failed = db->Update([](Tx& tx) -> base::Status {
    EXPECT_TRUE(tx.CreateBucketIfNotExists("b")->Put("k", "v").ok());
    return base::Error("validation failed");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "validation failed");

  // An exception must not leave Update: it rolls back like an error and comes back as a status
  // that carries its text.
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
    // The inner failure is kept in a variable and not returned, so the outer transaction still
    // commits.
    inner = db->View([](Tx&) { return base::Ok(); });
    return base::Ok();
  }).ok());
  EXPECT_FALSE(inner.ok());
}

TEST_F(DatastoreTest, SecondOpenTimesOutWhileTheFirstHoldsTheFile) {
  auto first = OpenOrDie();
  auto second = SqliteDatastore::Open(dir_, logging::Logger(), milliseconds(300));
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().Is(base::ErrorKind::kTimeout)) << second.error().message();

  // Close frees the file even though the object itself lives on.
  ASSERT_TRUE(first->Close().ok());
  auto third = SqliteDatastore::Open(dir_, logging::Logger(), milliseconds(300));
  EXPECT_TRUE(third.ok());
}

TEST_F(DatastoreTest, SecondOpenWaitsUntilTheHolderLetsGo) {
  auto first = OpenOrDie();
  // Filled on the other thread and read only after the scope below has joined it.
  std::optional<base::Result<std::unique_ptr<SqliteDatastore>>> second;
  {
    WatchedCall opening([&] { second = SqliteDatastore::Open(dir_, logging::Logger(), kEventuallyBound); });
    EXPECT_TRUE(Eventually(kEventuallyBound, "the second open to wait for the file or give up",
                           [&] { return opening.Blocked() || opening.Returned(); }));
    EXPECT_FALSE(opening.Returned()) << "the second open did not wait for the file";
    // Must come before the scope ends: the destructor of opening joins a thread that is waiting
    // for this very file.
    EXPECT_TRUE(first->Close().ok());
  }
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->ok()) << second->error().message();
}

// The transaction goes on only once Close is seen waiting for it (or has
// returned, which fails the test).
TEST_F(DatastoreTest, CloseWaitsForTheRunningTransactionAndLaterOnesFail) {
  auto db = OpenOrDie();
  std::promise<void> started;
  std::atomic<bool> close_is_waiting = false;
  std::atomic<bool> transaction_ended = false;
  std::thread writer([&] {
    EXPECT_TRUE(db->Update([&](Tx& tx) {
      // Without this signal Close could run before the transaction had begun, and would have
      // nothing to wait for.
      started.set_value();
      EXPECT_TRUE(Eventually(kEventuallyBound, "the test to see Close wait",
                             [&] { return close_is_waiting.load(); }));
      // This write happens while Close is already waiting, and must still be committed.
      base::Status put = tx.CreateBucketIfNotExists("b")->Put("k", "committed");
      transaction_ended = true;
      return put;
    }).ok());
  });
  started.get_future().wait();
  bool transaction_ended_before_close_returned = false;
  {
    WatchedCall closing([&] {
      EXPECT_TRUE(db->Close().ok());
      // Copied on the closing thread as soon as Close returns. Read after the joins, the flag
      // would be true in any case and prove nothing.
      transaction_ended_before_close_returned = transaction_ended;
    });
    EXPECT_TRUE(Eventually(kEventuallyBound, "Close to wait for the transaction or return",
                           [&] { return closing.Blocked() || closing.Returned(); }));
    // Set inside the scope on purpose: the destructor waits for Close, Close for the transaction,
    // and the transaction for this flag.
    close_is_waiting = true;
  }
  writer.join();
  EXPECT_TRUE(transaction_ended_before_close_returned);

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
  // The parent folder is missing as well, and Open must report that as an error.
  auto db = SqliteDatastore::Open(dir_ / "missing" / "db", logging::Logger(), milliseconds(100));
  EXPECT_FALSE(db.ok());
}

}  // namespace
}  // namespace zorv::datastore
