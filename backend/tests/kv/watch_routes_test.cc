// The watch routes in process: starting, the stop route's reach, and the
// routes of a change by ID and of clearing, for unknown watches.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "activity/activity_status.h"
#include "base/uuid.h"
#include "kv/kv_fixture.h"
#include "support/eventually.h"

namespace zorv::kv {
namespace {

using Json = nlohmann::json;

// A stream backup's ID gets the same 404 as an unknown one, so the route can't end activities of
// another kind. The second half stops a real watch as the counterpart.
TEST_F(KvRoutesTest, TheStopRouteLeavesOtherActivitiesAlone) {
  auto other = activities_->NewActivity(activity::kStreamBackup, connection_id_, "backup", false);
  Answer refused = Call("PUT", "/kv_buckets/any/watch/" + other->ID() + "/stop");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, "activity not found\n");
  // The status alone would not show this: the backup's context must still be running after the
  // refusal.
  EXPECT_FALSE(other->Ctx()->Done());

  CreateBucket({{"bucket", Bucket()}});
  Answer started = Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + base::NewUuidV4() + "/start?keys=>");
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string watch = started.Json()["activityId"];
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + watch + "/stop").status, 204);
  // Stopping is not repeatable: the first call answers 204, and the same call again finds no watch
  // to stop.
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + watch + "/stop").status, 404);
}

TEST_F(KvRoutesTest, AWatchOfAMissingBucketIsNotStarted) {
  Answer missing = Call("PUT", "/kv_buckets/nope/watch/" + base::NewUuidV4() + "/start?keys=>");
  EXPECT_EQ(missing.status, 500);
  // With position 0, rfind matches only at the start, so this pins the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(missing.Json()["error"].get<std::string>().rfind("failed to get kv bucket \"nope\": ", 0), 0u)
      << missing.body;
  auto ctx = base::Context::WithCancel(base::Context::Background());
  auto updates = activities_->Subscribe(ctx, connection_id_)->Next();
  ASSERT_TRUE(updates.has_value());
  // An empty first update shows that the refused start left no activity behind, unlike the thread
  // failures below, which leave failed ones.
  EXPECT_TRUE(updates->activities.empty());
  ctx->Cancel();
}

// A watch runs on two threads (receiver, processor). Whichever cannot
// start, the start is answered with an error and its activity fails; once
// threads start again, the next watch runs.
TEST_F(KvRoutesTest, AWatchWhoseThreadsCannotStartFailsAndTheNextOneRuns) {
  CreateBucket({{"bucket", Bucket()}});
  // All three starts use this one URL, so a failed start must not block a later one with the same
  // ID.
  const std::string start = "/kv_buckets/" + Bucket() + "/watch/" + base::NewUuidV4() + "/start?keys=>";
  auto ctx = base::Context::WithCancel(base::Context::Background());
  // Subscribing before the first start keeps both failures in view, though they are read only
  // after the loop.
  auto updates = activities_->Subscribe(ctx, connection_id_);
  for (int started_first : {0, 1}) {
    SCOPED_TRACE(started_first == 0 ? "receiver refused" : "processor refused");
    // With 0 the first thread start is refused; with 1 the first succeeds and the second is
    // refused, so a receiver is already running when the start fails.
    threads_.starts_before_refusals = started_first;
    threads_.refusals = 1;
    Answer refused = Call("PUT", start);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.Json()["error"], "failed to start the watch of kv bucket \"" + Bucket() +
                                           "\": thread start refused: Resource temporarily unavailable")
        << refused.body;
    // Zero means this start used up the refusal, so none is left over to hit the next one.
    EXPECT_EQ(threads_.refusals, 0);
  }
  // What the activities say as it happens: the two failed, then the third
  // counts the change it sees.
  std::set<std::string> failed;
  std::string running;
  auto seen = [&](const activity::ActivityStatus& status) {
    if (status.result == activity::kResultFail) {
      EXPECT_EQ(status.failed_short_message, "Failed to start watch");
      // A set, because a failed activity may be reported in more than one update and must count
      // once.
      failed.insert(status.id);
    }
    return status.id == running && status.subtitle == "1 changes detected";
  };
  while (failed.size() < 2) {
    auto update = updates->Next(testsupport::kEventuallyBound);
    ASSERT_TRUE(update.has_value()) << "the failed watches were not reported";
    for (const auto& status : update->activities) seen(status);
  }

  Answer started = Call("PUT", start);
  ASSERT_EQ(started.status, 200) << started.body;
  // The lambda holds this by reference, so setting it before reading further updates lets the
  // count be matched to this watch.
  running = started.Json()["activityId"];
  Put(Bucket(), "k", "v");
  bool counted = false;
  while (!counted) {
    auto update = updates->Next(testsupport::kEventuallyBound);
    ASSERT_TRUE(update.has_value()) << "the running watch did not count the change";
    // seen comes first so that it still runs for the remaining statuses once counted is true.
    for (const auto& status : update->activities) counted = seen(status) || counted;
  }
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + running + "/stop").status, 204);
  ctx->Cancel();
}

TEST_F(KvRoutesTest, ChangesOfUnknownWatchesAreNotFound) {
  const std::string unknown = base::NewUuidV4();
  Answer change = Call("GET", "/kv_buckets/b/watch/" + unknown + "/updates/" + base::NewUuidV4());
  EXPECT_EQ(change.status, 500);
  EXPECT_EQ(change.Json()["error"],
            "KV watch update not found. This is usually due to the buffer does not have the update anymore.");
  // A malformed change ID is answered with 500 as well, not with a 400.
  EXPECT_EQ(Call("GET", "/kv_buckets/b/watch/" + unknown + "/updates/not-a-uuid").status, 500);
  Answer clear = Call("PUT", "/kv_buckets/b/watch/" + unknown + "/updates/clear");
  EXPECT_EQ(clear.status, 500);
  EXPECT_EQ(clear.Json()["error"], "no watch updates for activityID \"" + unknown + "\"");
}

}  // namespace
}  // namespace zorv::kv
