/*
 * Runs the journal against a real SQLite database in a temporary folder, and the hub that passes
 * run states on to subscribers. The fixture stores a run record first; a typical test then makes a
 * journal over it, takes it through setup, run phase and completion, and calls Stop before it
 * reads the record back. Storage wrappers between journal and database count the updates or refuse
 * them on demand. Two hub tests join both halves by passing hub.Notify as the journal's update
 * callback, so what the journal writes reaches the subscriber's channel.
 */
#include "testingclient/run_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/mutex.h"
#include "datastore/datastore.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "testingclient/run_stats_hub.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;

// The real storage, counting the writes that reach it.
class CountingRunStorage : public RunStorage {
 public:
  explicit CountingRunStorage(datastore::Datastore* db) : inner_(db) {}
  base::Status CreateRun(const testingclient::Run& run) override { return inner_.CreateRun(run); }
  base::Result<testingclient::Run> GetRun(const std::string& id) override { return inner_.GetRun(id); }
  base::Status UpdateRun(const testingclient::Run& run) override {
    // Counted before the write is passed on, so an update the database refuses counts as well.
    // CreateRun is not counted, which leaves the count at 0 after SetUp.
    ++updates;
    return inner_.UpdateRun(run);
  }
  std::atomic<int> updates{0};

 private:
  DatastoreRunStorage inner_;
};

// A database on a full disk cannot be had here: a storage whose updates
// fail while `full` is set stands in for it.
class FillingRunStorage : public RunStorage {
 public:
  explicit FillingRunStorage(datastore::Datastore* db) : inner_(db) {}
  base::Status CreateRun(const testingclient::Run& run) override { return inner_.CreateRun(run); }
  // Reads ignore `full`, so a test can look at the last state that landed while updates are
  // failing.
  base::Result<testingclient::Run> GetRun(const std::string& id) override { return inner_.GetRun(id); }
  base::Status UpdateRun(const testingclient::Run& run) override {
    // Updates let through touch neither the mutex nor the count: failures_ holds refused updates
    // alone.
    if (!full) return inner_.UpdateRun(run);
    base::MutexLock lock(mu_);
    ++failures_;
    failed_.SignalAll();
    return base::Error("database or disk is full");
  }
  // Waits until n updates have failed since the disk filled up.
  bool WaitForFailures(int n) {
    base::MutexLock lock(mu_);
    // The count is never reset, so n is a total and failures from before the call satisfy it too.
    // The time limit turns a journal that stopped trying into a failed assertion instead of a test
    // that hangs.
    return failed_.WaitFor(mu_, std::chrono::seconds(30), [&]() REQUIRES(mu_) { return failures_ >= n; });
  }
  // Atomic because the test thread flips it while Stop, on another thread, may be in the middle of
  // an update.
  std::atomic<bool> full{false};

 private:
  DatastoreRunStorage inner_;
  base::Mutex mu_;
  base::CondVar failed_;
  int failures_ GUARDED_BY(mu_) = 0;
};

class RunJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    ASSERT_TRUE(db.ok());
    db_ = std::move(db).value();
    storage_ = std::make_unique<CountingRunStorage>(db_.get());
    run_.id = "a0000000-0000-4000-8000-000000000001";
    run_.run_dir = dir_.Join("run");
    run_.started = std::chrono::system_clock::now();
    // The record has to exist before a test starts: journals update it, and a hub refuses to
    // subscribe to an id that is not stored.
    ASSERT_TRUE(storage_->CreateRun(run_).ok());
  }

  // Reads run_ at the moment of the call, so a test that changes run_ must do so first. Without
  // arguments the journal gets neither a callback nor a context that bounds its retries.
  BaseRunJournalOptions Options(std::function<void(const testingclient::Run&)> on_update = nullptr,
                                base::ContextPtr keep_trying = nullptr) {
    return {run_, logging::Logger(), std::move(on_update), std::move(keep_trying)};
  }

  // Order matters: members are destroyed from the last to the first, so storage_ goes before the
  // database it points to, and the database before the folder its files are in.
  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  std::unique_ptr<CountingRunStorage> storage_;
  testingclient::Run run_;
};

TEST_F(RunJournalTest, OneMessageRunIsStoredWithItsCountsAndAnEmptyLog) {
  auto journal = PublishRunJournal::New(platform::Env::Default(), 0, storage_.get(), Options());
  ASSERT_TRUE(journal.ok()) << journal.error().message();
  auto created = storage_->GetRun(run_.id);
  ASSERT_TRUE(created->publish_details.has_value());
  // New was given 0 messages and stored 1. The record is read before any phase starts, so New
  // itself must have written the details.
  EXPECT_EQ(created->publish_details->messages_to_publish, 1);

  (*journal)->StartSetupPhase();
  ASSERT_TRUE((*journal)->StartRunPhase().ok());
  (*journal)->TrackMessage(26);
  (*journal)->RunPhaseComplete(base::Ok());
  (*journal)->Stop();

  auto stored = storage_->GetRun(run_.id);
  ASSERT_TRUE(stored.ok());
  const PublishDetails& d = *stored->publish_details;
  EXPECT_EQ(d.messages_published, 1);
  EXPECT_EQ(d.min_msg_size, 26);
  EXPECT_EQ(d.max_msg_size, 26);
  EXPECT_EQ(d.total_bytes_published, 26);
  EXPECT_EQ(d.msgs_per_second, (std::vector<int64_t>{1}));
  EXPECT_TRUE(stored->run_phase_end.has_value());
  EXPECT_TRUE(stored->run_phase_error.empty());
  EXPECT_TRUE(stored->setup_phase_end.has_value());

  const fs::path wal = fs::path(run_.run_dir) / "published_messages" / "wal";
  // TrackMessage is told a size and no content, so the log stays at 0 bytes. file_size throws for
  // a missing path, so these lines also check that both files were created.
  EXPECT_EQ(fs::file_size(wal / "msgs-000000000.wal"), 0u);
  EXPECT_EQ(fs::file_size(wal / "msgs.index"), 0u);
}

// A tally of several messages records what the same messages recorded one
// by one would: counts, sizes (0 standing for none yet) and template times.
TEST_F(RunJournalTest, ATallyRecordsWhatItsMessagesOneByOneWould) {
  auto journal = PublishRunJournal::New(platform::Env::Default(), 5, storage_.get(), Options());
  ASSERT_TRUE(journal.ok());
  (*journal)->StartSetupPhase();
  ASSERT_TRUE((*journal)->StartRunPhase().ok());
  (*journal)->Track(PublishTally{});  // an empty tally changes nothing
  // This tally holds 2 messages, 42 bytes, sizes 12 to 30; the next holds 3 messages, 85 bytes,
  // sizes 20 to 40. Together: 5 messages, 127 bytes, with the smallest size from the first and the
  // largest from the second.
  PublishTally first;
  first.AddMessage(30);
  first.AddMessage(12);
  first.data_template = std::chrono::nanoseconds(500);
  (*journal)->Track(first);
  PublishTally second;
  second.AddMessage(40);
  second.AddMessage(20);
  second.AddMessage(25);
  second.data_template = std::chrono::nanoseconds(250);
  second.headers_template = std::chrono::nanoseconds(7);
  (*journal)->Track(second);
  (*journal)->RunPhaseComplete(base::Ok());
  (*journal)->Stop();

  auto stored = storage_->GetRun(run_.id);
  ASSERT_TRUE(stored.ok() && stored->publish_details.has_value());
  const PublishDetails& d = *stored->publish_details;
  EXPECT_EQ(d.messages_published, 5);
  EXPECT_EQ(d.total_bytes_published, 30 + 12 + 40 + 20 + 25);
  // Would be 0 if the empty tally's "none yet" were taken for a size.
  EXPECT_EQ(d.min_msg_size, 12);
  EXPECT_EQ(d.max_msg_size, 40);
  // Durations add up across tallies, 500 + 250 ns; the headers time comes from the second tally
  // alone, and the subject time was never set.
  EXPECT_EQ(d.template_exec_durations.data.count(), 750);
  EXPECT_EQ(d.template_exec_durations.headers.count(), 7);
  EXPECT_EQ(d.template_exec_durations.subject.count(), 0);
}

// The run phase completes without ever having started. The error must still be stored, while the
// start and the per-second counts stay unset and the duration stays 0, as there is no start to
// measure from.
TEST_F(RunJournalTest, SetupFailureIsRecordedAsRunPhaseErrorWithoutDuration) {
  auto journal = PublishRunJournal::New(platform::Env::Default(), 5, storage_.get(), Options());
  ASSERT_TRUE(journal.ok());
  (*journal)->StartSetupPhase();
  (*journal)->RunPhaseComplete(base::Error("failed to parse sleep duration: time: invalid duration \"x\""));
  (*journal)->Stop();
  auto stored = storage_->GetRun(run_.id);
  EXPECT_EQ(stored->run_phase_error, "failed to parse sleep duration: time: invalid duration \"x\"");
  EXPECT_EQ(stored->run_phase_duration.count(), 0);
  EXPECT_FALSE(stored->run_phase_start.has_value());
  EXPECT_FALSE(stored->publish_details->msgs_per_second.has_value());
}

TEST_F(RunJournalTest, ABurstOfChangesIsWrittenAFewTimesAndEndsComplete) {
  // Atomic so that the callback may run on a thread other than the test's.
  std::atomic<int> notified{0};
  auto journal = BaseRunJournal::New(platform::Env::Default(), storage_.get(),
                                     Options([&](const testingclient::Run&) { ++notified; }));
  ASSERT_TRUE(journal.ok()) << journal.error().message();
  for (int i = 0; i < 1000; ++i) {
    (*journal)->ModifyRun([i](testingclient::Run& run) { run.relative_path = "change-" + std::to_string(i); });
  }
  (*journal)->Stop();
  EXPECT_GE(storage_->updates.load(), 1);
  EXPECT_LE(storage_->updates.load(), 10) << "the cool-down should fold the burst into few writes";
  // One notification for each write, not for each change: subscribers hear of the folded states
  // only.
  EXPECT_EQ(notified.load(), storage_->updates.load());
  // The last of the 1000 changes must not be lost to the folding; Stop returns only after it is
  // stored.
  EXPECT_EQ(storage_->GetRun(run_.id)->relative_path, "change-999");
}

// The disk fills up during a run and gets room again after it ended: the
// run's end is saved once it can be, with every message it counted.
TEST_F(RunJournalTest, ALastWriteThatFailsIsTriedAgainUntilItLands) {
  FillingRunStorage filling(db_.get());
  const base::ContextPtr backend = base::Context::NewRoot();
  // Planned for 40 messages but only 39 are tracked, so the counts checked below can't be the
  // planned number by mistake.
  auto journal = PublishRunJournal::New(platform::Env::Default(), 40, &filling, Options(nullptr, backend));
  ASSERT_TRUE(journal.ok());
  (*journal)->StartSetupPhase();
  ASSERT_TRUE((*journal)->StartRunPhase().ok());
  for (int i = 0; i < 10; ++i) (*journal)->TrackMessage(8);
  filling.full = true;
  for (int i = 0; i < 29; ++i) (*journal)->TrackMessage(8);
  (*journal)->RunPhaseComplete(base::Ok());
  // Stop keeps trying while updates fail, so it needs a thread of its own: this one has to clear
  // `full` for it to return.
  std::thread end_of_run([&] { (*journal)->Stop(); });

  ASSERT_TRUE(filling.WaitForFailures(2)) << "the last write and one more try";
  EXPECT_FALSE(filling.GetRun(run_.id)->run_phase_end.has_value());
  // Must come before the join, which would otherwise wait on a Stop that cannot succeed.
  filling.full = false;
  end_of_run.join();
  auto stored = filling.GetRun(run_.id);
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->run_phase_end.has_value());
  // 10 messages tracked while writes landed and 29 while they were refused: 39 in all, 312 bytes.
  EXPECT_EQ(stored->publish_details->messages_published, 39);
  EXPECT_EQ(stored->publish_details->total_bytes_published, 39 * 8);
}

// The trying ends with the backend: the record keeps no end, which the next
// start gives it.
TEST_F(RunJournalTest, TryingToSaveTheEndStopsWhenTheBackendEnds) {
  FillingRunStorage filling(db_.get());
  const base::ContextPtr backend = base::Context::NewRoot();
  auto journal = PublishRunJournal::New(platform::Env::Default(), 1, &filling, Options(nullptr, backend));
  ASSERT_TRUE(journal.ok());
  (*journal)->StartSetupPhase();
  // Set before the run phase completes, so the end has no chance to land.
  filling.full = true;
  (*journal)->RunPhaseComplete(base::Error("run stopped: context canceled"));
  std::thread end_of_run([&] { (*journal)->Stop(); });
  // Cancelling only after a refused write makes sure the end was really tried. `full` stays set,
  // so the cancelled context is what lets Stop return and the join finish.
  ASSERT_TRUE(filling.WaitForFailures(1));
  backend->Cancel();
  end_of_run.join();
  EXPECT_FALSE(filling.GetRun(run_.id)->run_phase_end.has_value());
}

TEST_F(RunJournalTest, AMissingStoreFolderStopsTheJournal) {
  // A plain file at the run folder's path keeps any folder from being made beneath it.
  testsupport::WriteFileText(dir_.Join("blocker"), "a file where the run folder should be");
  run_.run_dir = dir_.Join("blocker");
  auto journal = PublishRunJournal::New(platform::Env::Default(), 1, storage_.get(), Options());
  ASSERT_FALSE(journal.ok());
  // rfind with position 0 tests for a prefix; the rest of the message is the system's own text and
  // is left unchecked.
  EXPECT_EQ(journal.error().message().rfind("failed to create published messages message store: ", 0), 0u);
}

// Same fixture under another name, so the hub's tests form their own suite.
class RunStatsHubTest : public RunJournalTest {};

TEST_F(RunStatsHubTest, UnknownRunsAreRefusedAndLeaveNothingRegistered) {
  RunStatsHub hub(storage_.get(), logging::Logger());
  auto sub = hub.Subscribe("b0000000-0000-4000-8000-000000000009");
  ASSERT_FALSE(sub.ok());
  EXPECT_EQ(sub.error().message(), "run b0000000-0000-4000-8000-000000000009 not found");
  EXPECT_EQ(hub.SubscriberCount("b0000000-0000-4000-8000-000000000009"), 0u);
}

TEST_F(RunStatsHubTest, AStateStillWaitingIsReplacedByTheNewerOne) {
  RunStatsHub hub(storage_.get(), logging::Logger());
  auto sub = hub.Subscribe(run_.id);
  ASSERT_TRUE(sub.ok()) << sub.error().message();
  EXPECT_EQ(hub.SubscriberCount(run_.id), 1u);
  // States are fed to the hub by hand here, with no journal and no write to storage. The channel
  // holds one state: the stored one is replaced by "second", that by "third", and a single receive
  // then empties it.
  testingclient::Run update = run_;
  for (const char* path : {"second", "third"}) {
    update.relative_path = path;
    hub.Notify(update);  // the subscriber has not taken the stored state yet
  }
  auto waiting = sub->states->TryReceive();
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ((*waiting)->relative_path, "third");
  EXPECT_FALSE(sub->states->TryReceive().has_value());
  update.relative_path = "fourth";
  hub.Notify(update);
  EXPECT_EQ((*sub->states->TryReceive())->relative_path, "fourth");

  sub->unsubscribe();
  EXPECT_TRUE(sub->states->closed());
  EXPECT_EQ(hub.SubscriberCount(run_.id), 0u);
  hub.Notify(update);  // no subscribers: nothing to do
}

// A subscriber that takes no state while the run goes on still receives the
// run's end.
TEST_F(RunStatsHubTest, ABusySubscriberReceivesTheFinalState) {
  RunStatsHub hub(storage_.get(), logging::Logger());
  auto sub = hub.Subscribe(run_.id);
  ASSERT_TRUE(sub.ok());
  {
    // The journal's callback refers to hub, so the journal lives in an inner block and is gone
    // before the hub is.
    auto journal = PublishRunJournal::New(platform::Env::Default(), 2, storage_.get(),
                                          Options([&](const testingclient::Run& run) { hub.Notify(run); }));
    ASSERT_TRUE(journal.ok());
    (*journal)->StartSetupPhase();
    ASSERT_TRUE((*journal)->StartRunPhase().ok());
    (*journal)->TrackMessage(10);
    (*journal)->TrackMessage(12);
    (*journal)->RunPhaseComplete(base::Ok());
    (*journal)->Stop();
  }
  // The subscriber took nothing until now, so the stored state and those written during the run
  // have all been replaced by the last one; a second receive finds nothing.
  auto state = sub->states->TryReceive();
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE((*state)->run_phase_end.has_value());
  EXPECT_EQ((*state)->publish_details->messages_published, 2);
  EXPECT_FALSE(sub->states->TryReceive().has_value());
  sub->unsubscribe();
}

// A reader on its own thread, as the socket is, takes states while a run
// writes many: whatever it skips, the last state it takes is the end.
TEST_F(RunStatsHubTest, AReaderBusyWithEachStateEndsWithTheFinalOne) {
  RunStatsHub hub(storage_.get(), logging::Logger());
  auto sub = hub.Subscribe(run_.id);
  ASSERT_TRUE(sub.ok());
  // Written by the reader thread alone and looked at here only after the join, so it needs no
  // lock.
  RunState last;
  std::thread reader([&] {
    // Receive blocks for the next state and yields an empty result once the channel is closed and
    // drained, which ends the loop.
    while (auto state = sub->states->Receive()) {
      last = *state;
      std::this_thread::yield();
    }
  });
  {
    auto journal = PublishRunJournal::New(platform::Env::Default(), 500, storage_.get(),
                                          Options([&](const testingclient::Run& run) { hub.Notify(run); }));
    ASSERT_TRUE(journal.ok());
    (*journal)->StartSetupPhase();
    ASSERT_TRUE((*journal)->StartRunPhase().ok());
    for (int i = 0; i < 500; ++i) (*journal)->TrackMessage(10 + i % 7);
    (*journal)->RunPhaseComplete(base::Ok());
    (*journal)->Stop();
  }
  // Comes after Stop, so the final state is already in the channel when it closes.
  sub->unsubscribe();  // closes the channel; the reader takes what waits, then ends
  reader.join();
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->run_phase_end.has_value());
  EXPECT_EQ(last->publish_details->messages_published, 500);
}

}  // namespace
}  // namespace zorv::testingclient
