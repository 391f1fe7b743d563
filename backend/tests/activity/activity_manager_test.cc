/*
 * Drives the activity manager in-process: tests create and change activities, then read what a
 * Subscription delivers. The first update is the FULL list, and later changes arrive as DIFF
 * updates, at most one cycle per period, so tests usually take the FULL list off before they make
 * changes. Where exact timing matters they pass in clocks, FakeClock for start times and
 * ManualThrottleClock for the period. The other tests run on real time with short periods and
 * bounded waits.
 */
#include "activity/activity_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace zorv::activity {
namespace {

using namespace std::chrono_literals;

// A clock the test sets by hand, for start times.
struct FakeClock {
  // Held by shared_ptr because Fn copies the pointer into its lambda: the manager's clock then
  // follows later changes and stays valid even if this struct goes first. It is atomic so that
  // another thread may read it while the test stores.
  std::shared_ptr<std::atomic<int64_t>> minutes = std::make_shared<std::atomic<int64_t>>(0);
  // The starting point is 10:00 UTC, so storing 2 in minutes makes the manager see 10:02.
  Time base = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 10h;
  std::function<Time()> Fn() const {
    return [m = minutes, b = base] { return b + std::chrono::minutes(m->load()); };
  }
};

// A throttle clock that moves only when the test advances it. Its waits
// poll: without Advance no deadline can pass.
class ManualThrottleClock : public ThrottleClock {
 public:
  // Locks because the manager may read the time on another thread while the test advances it. mu_
  // is mutable so that this const method can lock it.
  TimePoint Now() const override {
    base::MutexLock lock(mu_);
    return now_;
  }
  // Ignores the deadline and returns after a millisecond at the latest, or sooner when cv is
  // notified. Returning therefore says nothing about the deadline, and the caller has to check Now
  // and its own condition again. mu is the caller's mutex, not mu_.
  void WaitUntil(base::CondVar& cv, base::Mutex& mu, TimePoint) const REQUIRES(mu) override {
    cv.WaitFor(mu, 1ms);
  }
  // Wakes nobody. A waiting thread sees the new time at its next poll, about a millisecond later,
  // so tests still give Next a real time-out after calling this.
  void Advance(std::chrono::milliseconds by) {
    base::MutexLock lock(mu_);
    now_ += by;
  }

 private:
  mutable base::Mutex mu_;
  TimePoint now_ GUARDED_BY(mu_);
};

// A null clock leaves the default from ManagerOptions in place, so a test replaces only the clock
// it wants to control.
std::shared_ptr<ActivityManager> NewManager(
    std::chrono::milliseconds period, std::function<Time()> now = nullptr,
    std::shared_ptr<const ThrottleClock> throttle_clock = nullptr) {
  ManagerOptions options;
  options.period = period;
  if (now) options.now = std::move(now);
  if (throttle_clock) options.throttle_clock = std::move(throttle_clock);
  return NewActivityManager(platform::Env::Default(), logging::Logger(), options).value();
}

// Keeps the order of the update, so comparing the result also checks the sorting.
std::vector<std::string> Titles(const Update& update) {
  std::vector<std::string> titles;
  for (const auto& status : update.activities) titles.push_back(status.title);
  return titles;
}

// Reads updates until one whose type is `type` arrives (others are dropped).
std::optional<Update> NextOfType(Subscription& sub, UpdateType type,
                                 std::chrono::milliseconds timeout = 2s) {
  // The deadline covers the whole search, not a single Next, so a stream of updates of the other
  // type cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto update = sub.Next(left);
    // Nothing from Next means that the time left has run out or the subscription is closed, so
    // there is no point in trying again.
    if (!update) return std::nullopt;
    if (update->type == type) return update;
  }
  return std::nullopt;
}

// Collects everything that arrives within the window.
std::vector<Update> Drain(Subscription& sub, std::chrono::milliseconds window) {
  // Unlike NextOfType, this goes on until the window is over even when Next returns nothing, so it
  // also catches updates that come after a pause. The cast drops fractions, so less than a
  // millisecond left counts as zero and ends the loop.
  std::vector<Update> updates;
  auto deadline = std::chrono::steady_clock::now() + window;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    if (auto update = sub.Next(left)) updates.push_back(std::move(*update));
  }
  return updates;
}

// Subscribes only after the activities exist, so everything has to come from the FULL list. For
// connection A that is its own two and the one without a connection; B's is missing, and the order
// is 10:05, 10:02, 10:00.
TEST(ActivityManagerTest, FullUpdateListsOwnAndSharedActivitiesNewestFirst) {
  FakeClock clock;
  auto manager = NewManager(20ms, clock.Fn());
  manager->NewActivity(kStreamBackup, "A", "a at 10:00", true);
  clock.minutes->store(2);
  manager->NewActivity(kStreamBackup, "", "shared at 10:02", true);
  clock.minutes->store(3);
  manager->NewActivity(kStreamBackup, "B", "b at 10:03", true);
  clock.minutes->store(5);
  manager->NewActivity(kStreamBackup, "A", "a at 10:05", true);

  auto sub = manager->Subscribe(base::Context::WithCancel(base::Context::Background()), "A");
  auto first = sub->Next(1s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, UpdateType::kFull);
  EXPECT_EQ(Titles(*first),
            (std::vector<std::string>{"a at 10:05", "shared at 10:02", "a at 10:00"}));
}

TEST(ActivityManagerTest, EveryNonEmptyCycleSendsEachSubscriberADiffOfItsConnection) {
  auto manager = NewManager(20ms);
  auto ctx = base::Context::WithCancel(base::Context::Background());
  auto sub_a = manager->Subscribe(ctx, "A");
  auto sub_b = manager->Subscribe(ctx, "B");
  ASSERT_EQ(sub_a->Next(1s)->type, UpdateType::kFull);
  ASSERT_EQ(sub_b->Next(1s)->type, UpdateType::kFull);

  auto b = manager->NewActivity(kKvWatch, "B", "watch", false);
  auto diff_a = NextOfType(*sub_a, UpdateType::kDiff);
  auto diff_b = NextOfType(*sub_b, UpdateType::kDiff);
  ASSERT_TRUE(diff_a);
  ASSERT_TRUE(diff_b);
  // A change that concerns only B still produces a DIFF for A, with an empty list, because a cycle
  // with changes goes to both subscribers.
  EXPECT_TRUE(diff_a->activities.empty());
  ASSERT_EQ(diff_b->activities.size(), 1u);
  EXPECT_EQ(diff_b->activities[0].id, b->ID());

  // An activity without connection reaches everyone.
  manager->NewActivity(kStreamBackup, "", "shared", true);
  EXPECT_EQ(Titles(*NextOfType(*sub_a, UpdateType::kDiff)), std::vector<std::string>{"shared"});
  EXPECT_EQ(Titles(*NextOfType(*sub_b, UpdateType::kDiff)), std::vector<std::string>{"shared"});
}

// The period runs on the manual clock, so the 100 changes below fall into the same period however
// slow the machine is.
TEST(ActivityManagerTest, BurstOfChangesWithinAPeriodGivesOneDiffInTheLastState) {
  auto clock = std::make_shared<ManualThrottleClock>();
  auto manager = NewManager(250ms, nullptr, clock);
  auto sub = manager->Subscribe(base::Context::WithCancel(base::Context::Background()), "A");
  ASSERT_EQ(sub->Next(1s)->type, UpdateType::kFull);
  auto activity = manager->NewActivity(kObjectStorePutObjects, "A", "upload", true);
  // Creating the activity is the first change and goes out at once. Reading it here starts the
  // period that the burst has to wait for.
  ASSERT_TRUE(NextOfType(*sub, UpdateType::kDiff));  // the creation's cycle

  activity->ResetProgressItems(100);
  for (int i = 0; i < 99; ++i) activity->FinishProgressItems(1);
  // Fifty real milliseconds pass while the manual clock stands still, so the burst must remain
  // pending.
  EXPECT_FALSE(sub->Next(50ms)) << "nothing before the period has passed";
  clock->Advance(250ms);
  auto update = sub->Next(5s);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->type, UpdateType::kDiff);
  ASSERT_EQ(update->activities.size(), 1u);  // each activity once per cycle
  // The single entry holds the final state: 99 of 100 items, which is 99 percent, with none of the
  // steps between.
  EXPECT_EQ(update->activities[0].finished_progress_items, 99u);
  EXPECT_DOUBLE_EQ(update->activities[0].progress, 99);
  // Lets another period pass, so that a change still waiting from the burst would go out now and
  // fail the check.
  clock->Advance(250ms);
  EXPECT_FALSE(sub->Next(50ms)) << "the burst was merged into one cycle";
}

TEST(ActivityManagerTest, FirstChangeAfterQuietGoesOutAtOnceLaterOnesAfterThePeriod) {
  auto clock = std::make_shared<ManualThrottleClock>();
  auto manager = NewManager(250ms, nullptr, clock);
  auto sub = manager->Subscribe(base::Context::WithCancel(base::Context::Background()), "A");
  ASSERT_EQ(sub->Next(1s)->type, UpdateType::kFull);
  auto activity = manager->NewActivity(kStreamBackup, "A", "backup", true);
  ASSERT_TRUE(NextOfType(*sub, UpdateType::kDiff));

  // A quiet period longer than the period: the clock does not move again
  // before the change goes out.
  clock->Advance(300ms);
  activity->SetSubtitle("step 1");
  auto update = sub->Next(5s);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->activities.at(0).subtitle, "step 1");

  // Within the period the next change waits for its end.
  activity->SetSubtitle("step 2");
  EXPECT_FALSE(sub->Next(50ms));
  clock->Advance(250ms);
  update = sub->Next(5s);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->activities.at(0).subtitle, "step 2");
}

TEST(ActivityManagerTest, SubscriberThatStopsReadingDoesNotHoldUpOthers) {
  auto manager = NewManager(20ms);
  auto ctx = base::Context::WithCancel(base::Context::Background());
  // Shares connection A with the reader, so the same updates are due to both, and a blocking send
  // to this one would stop the other.
  auto stalled = manager->Subscribe(ctx, "A");  // never read until the end
  auto reader = manager->Subscribe(ctx, "A");
  ASSERT_EQ(reader->Next(1s)->type, UpdateType::kFull);

  auto activity = manager->NewActivity(kStreamBackup, "A", "backup", true);
  for (int i = 1; i <= 20; ++i) {
    activity->SetProgress(i * 5);
    // Each change is delivered to the reader within a few cycles although
    // the other subscriber's queue is never emptied.
    bool seen = false;
    auto deadline = std::chrono::steady_clock::now() + 1s;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      auto update = reader->Next(1s);
      ASSERT_TRUE(update);
      // A DIFF with an older value may arrive first, so the loop reads on until the expected one
      // is there. The values are multiples of 5 up to 100, which a double holds exactly, so
      // comparing with == works.
      for (const auto& s : update->activities) seen = seen || s.progress == i * 5;
    }
    ASSERT_TRUE(seen) << "progress " << i * 5;
  }

  // The stalled subscriber's queue stayed small and kept the latest state.
  auto updates = Drain(*stalled, 100ms);
  // What remains is the unread FULL list and one DIFF into which the later changes were merged.
  // Without merging there would be one DIFF for each delivered cycle.
  ASSERT_LE(updates.size(), 2u);
  EXPECT_EQ(updates.front().type, UpdateType::kFull);
  EXPECT_EQ(updates.back().type, UpdateType::kDiff);
  EXPECT_DOUBLE_EQ(updates.back().activities.at(0).progress, 100);
}

// Only the tab id counts. The two activities of T differ in connection, in the second argument of
// WithTabDetails and in whether they had ended, yet both are aborted, while the one of tab U stays
// untouched.
TEST(ActivityManagerTest, AbortForTabAbortsThatTabsActivitiesEvenFinishedOnes) {
  auto manager = NewManager(20ms);
  auto running = manager->NewActivity(kKvWatch, "A", "w1", false, {WithTabDetails("T", true)});
  auto finished = manager->NewActivity(kServerStatsWatch, "B", "w2", false,
                                       {WithTabDetails("T", false)});
  auto other = manager->NewActivity(kKvWatch, "A", "w3", false, {WithTabDetails("U", true)});
  finished->Success("done");

  manager->AbortActivitiesForTab("T");
  for (const auto& activity : {running, finished}) {
    auto status = activity->Status();
    EXPECT_EQ(status.result, kResultAbort);
    EXPECT_TRUE(status.stopped_at);
    EXPECT_TRUE(activity->Ctx()->Done());
  }
  // The abort replaced the result of the earlier success but not its message.
  EXPECT_EQ(finished->Status().success_toast_message, "done");
  EXPECT_EQ(other->Status().result, "");
  EXPECT_FALSE(other->Ctx()->Done());

  manager->AbortActivitiesForTab("no such tab");  // does nothing, never fails
}

// SuccessIfRunning and FailIfRunning return whether they took effect. On an ended activity they
// return false and leave result and messages alone, so a worker that finishes late cannot
// overwrite an abort. AbortActivity has no such condition, as the next test shows.
TEST(ActivityManagerTest, EndingsIfRunningNeverReplaceAnEarlierEnding) {
  auto manager = NewManager(20ms);
  auto aborted = manager->NewActivity(kObjectStoreGetObjects, "A", "download", true);
  EXPECT_TRUE(manager->AbortActivity(aborted->ID()).ok());
  EXPECT_FALSE(aborted->SuccessIfRunning("Download completed"));
  EXPECT_FALSE(aborted->FailIfRunning("short", "long"));
  EXPECT_EQ(aborted->Status().result, kResultAbort);
  EXPECT_EQ(aborted->Status().success_toast_message, "");

  auto running = manager->NewActivity(kObjectStorePutObjects, "A", "upload", true);
  EXPECT_TRUE(running->SuccessIfRunning("done"));
  EXPECT_TRUE(running->Ctx()->Done());
  EXPECT_EQ(running->Status().result, kResultSuccess);
  EXPECT_TRUE(running->Status().stopped_at.has_value());
  EXPECT_FALSE(running->FailIfRunning("short", "long"));
  EXPECT_EQ(running->Status().result, kResultSuccess);
}

// An activity that has already failed can still be aborted: its result changes and its failure
// message stays.
TEST(ActivityManagerTest, AbortFindsActivitiesByExactId) {
  auto manager = NewManager(20ms);
  auto activity = manager->NewActivity(kStreamBackup, "A", "backup", true);
  activity->Fail("short", "long");
  EXPECT_TRUE(manager->AbortActivity(activity->ID()).ok());
  EXPECT_EQ(activity->Status().result, kResultAbort);
  EXPECT_EQ(activity->Status().failed_short_message, "short");

  // Ids are compared as text, so the same uuid in upper case is not found. Callers have to pass
  // the id in the form in which ID() returns it.
  std::string upper = activity->ID();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may have.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto error = manager->AbortActivity(upper);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().message(), "activity not found");
}

// Also fixes the order of the two updates. NextOfType discards what does not match, so a DIFF sent
// ahead of the FULL list would be lost and the second search would come back empty.
TEST(ActivityManagerTest, DeleteSendsFullListWithoutItThenDiffWithItsAbort) {
  auto manager = NewManager(50ms);
  auto keep = manager->NewActivity(kStreamBackup, "A", "keep", true);
  auto gone = manager->NewActivity(kStreamBackup, "A", "gone", true);
  auto ctx = base::Context::WithCancel(base::Context::Background());
  auto sub = manager->Subscribe(ctx, "A");
  ASSERT_EQ(sub->Next(1s)->activities.size(), 2u);
  // Three periods are enough to clear a DIFF still due from the two creations, which could
  // otherwise be taken for the one caused by the delete.
  Drain(*sub, 150ms);

  ASSERT_TRUE(manager->AbortActivityAndDelete(gone->ID()).ok());
  auto full = NextOfType(*sub, UpdateType::kFull);
  ASSERT_TRUE(full);
  EXPECT_EQ(Titles(*full), std::vector<std::string>{"keep"});
  auto diff = NextOfType(*sub, UpdateType::kDiff);
  ASSERT_TRUE(diff);
  ASSERT_EQ(diff->activities.size(), 1u);
  // The deleted activity is gone from the list but appears once more in a DIFF, so subscribers
  // learn that it was aborted.
  EXPECT_EQ(diff->activities[0].id, gone->ID());
  EXPECT_EQ(diff->activities[0].result, kResultAbort);

  auto again = manager->AbortActivityAndDelete(gone->ID());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "activity not found");
  // A new subscriber no longer sees it either.
  auto late = manager->Subscribe(ctx, "A");
  EXPECT_EQ(Titles(*late->Next(1s)), std::vector<std::string>{"keep"});
}

TEST(ActivityManagerTest, EndedSubscriptionIsClosedAndGetsNothingMore) {
  auto manager = NewManager(20ms);
  auto ctx = base::Context::WithCancel(base::Context::Background());
  auto sub = manager->Subscribe(ctx, "A");
  // A second subscription with its own context serves as a marker: when it has received the
  // change, the manager has finished the cycle in which the ended one might have been served.
  auto open = manager->Subscribe(base::Context::WithCancel(base::Context::Background()), "A");
  ASSERT_EQ(open->Next(1s)->type, UpdateType::kFull);
  ctx->Cancel();
  // This subscription never read its FULL list, yet Next returns nothing after the cancel: updates
  // still waiting are not handed out once the context has ended.
  EXPECT_FALSE(sub->Next(1s));
  EXPECT_TRUE(sub->closed());
  manager->NewActivity(kStreamBackup, "A", "backup", true);
  // Once the change has gone out to the open subscription the ended one
  // still holds nothing.
  ASSERT_TRUE(NextOfType(*open, UpdateType::kDiff));
  EXPECT_FALSE(sub->Next(0ms));

  // Subscribing with a context that has already ended gives a closed queue.
  auto ended = base::Context::WithCancel(base::Context::Background());
  // Cancelled before Subscribe, so the subscription is closed from the start and a reader does not
  // wait on it.
  ended->Cancel();
  EXPECT_TRUE(manager->Subscribe(ended, "A")->closed());
}

TEST(ActivityManagerTest, ShutdownStopsUpdatesButKeepsSubscriptionsOpen) {
  auto manager = NewManager(20ms);
  auto sub = manager->Subscribe(base::Context::WithCancel(base::Context::Background()), "A");
  // Takes off the FULL list, so the check after the shutdown can only be failed by a new update.
  sub->Next(1s);
  manager->Shutdown();
  // The second call checks that shutting down twice does no harm.
  manager->Shutdown();
  auto activity = manager->NewActivity(kStreamBackup, "A", "after shutdown", true);
  activity->SetProgress(10);  // must not block although nothing drains changes
  EXPECT_FALSE(sub->Next(150ms));
  // A quiet subscription is not a closed one: shutdown ends the updates, while closing depends on
  // the subscription's own context.
  EXPECT_FALSE(sub->closed());
}

// Mixes creating, changing, aborting, deleting, subscribing and cancelling across five threads, so
// that locks taken in conflicting order would meet. A deadlock shows as a join that never returns.
TEST(ActivityManagerTest, ConcurrentChangesSubscriptionsAndDeletesDoNotDeadlock) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 200;
  auto manager = NewManager(5ms);
  std::atomic<int> workers_left{kWorkers};
  std::atomic<int> failed_deletes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWorkers; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Odd workers use connection A and even ones none, so the subscriber thread is concerned
        // by both kinds. The common tab id makes each AbortActivitiesForTab reach into activities
        // that other workers are changing at that moment.
        auto a = manager->NewActivity(kStreamBackup, t % 2 ? "A" : "", "x", true,
                                      {WithTabDetails("tab", true)});
        a->AddProgressItems(10);
        a->FinishProgressItems(5);
        manager->AbortActivitiesForTab("tab");
        // Must succeed in all 800 rounds (4 workers times 200): only the creating worker deletes
        // an activity, and an abort by another worker ends it but leaves it in the list.
        if (!manager->AbortActivityAndDelete(a->ID()).ok()) ++failed_deletes;
      }
      --workers_left;
    });
  }
  // Opens and ends subscriptions for as long as a worker is running, so cancels fall into the
  // middle of update cycles.
  threads.emplace_back([&] {
    while (workers_left > 0) {
      auto ctx = base::Context::WithCancel(base::Context::Background());
      auto sub = manager->Subscribe(ctx, "A");
      sub->Next(5ms);
      ctx->Cancel();
    }
  });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failed_deletes, 0);
  // A subscriber for A sees both A's activities and those without a connection, which are the two
  // kinds created above. An empty list therefore means that none was left behind.
  auto sub = manager->Subscribe(base::Context::WithCancel(base::Context::Background()), "A");
  auto full = sub->Next(1s);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->type, UpdateType::kFull);
  EXPECT_TRUE(full->activities.empty());
  manager->Shutdown();
}

// Activity contexts descend from root_ctx, so cancelling it reaches activities of any connection.
// One created afterwards starts with its context already ended, so work begun late stops at once.
TEST(ActivityManagerTest, EndingTheRootContextEndsEveryActivityContext) {
  ManagerOptions options;
  options.root_ctx = base::Context::NewRoot();
  auto manager = NewActivityManager(platform::Env::Default(), logging::Logger(), options).value();
  auto running = manager->NewActivity(kStreamBackup, "A", "backup", true);
  auto other = manager->NewActivity(kKvWatch, "", "watch", false);
  ASSERT_FALSE(running->Ctx()->Done());

  options.root_ctx->Cancel();
  EXPECT_TRUE(running->Ctx()->Done());
  EXPECT_TRUE(other->Ctx()->Done());
  EXPECT_TRUE(manager->NewActivity(kStreamBackup, "A", "after shutdown", true)->Ctx()->Done());
}

}  // namespace
}  // namespace zorv::activity
