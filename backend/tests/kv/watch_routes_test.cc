// The watch routes in process: starting, the stop route's reach, and the
// routes of a change by ID and of clearing, for unknown watches.
#include <gtest/gtest.h>

#include "activity/activity_status.h"
#include "base/uuid.h"
#include "kv/kv_fixture.h"

namespace zorv::kv {
namespace {

using Json = nlohmann::json;

TEST_F(KvRoutesTest, TheStopRouteLeavesOtherActivitiesAlone) {
  auto other = activities_->NewActivity(activity::kStreamBackup, connection_id_, "backup", false);
  Answer refused = Call("PUT", "/kv_buckets/any/watch/" + other->ID() + "/stop");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, "activity not found\n");
  EXPECT_FALSE(other->Ctx()->Done());

  CreateBucket({{"bucket", Bucket()}});
  Answer started = Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + base::NewUuidV4() + "/start?keys=>");
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string watch = started.Json()["activityId"];
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + watch + "/stop").status, 204);
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + watch + "/stop").status, 404);
}

TEST_F(KvRoutesTest, AWatchOfAMissingBucketIsNotStarted) {
  Answer missing = Call("PUT", "/kv_buckets/nope/watch/" + base::NewUuidV4() + "/start?keys=>");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.Json()["error"].get<std::string>().rfind("failed to get kv bucket \"nope\": ", 0), 0u)
      << missing.body;
  auto ctx = base::Context::WithCancel(base::Context::Background());
  auto updates = activities_->Subscribe(ctx, connection_id_)->Next();
  ASSERT_TRUE(updates.has_value());
  EXPECT_TRUE(updates->activities.empty());
  ctx->Cancel();
}

TEST_F(KvRoutesTest, ChangesOfUnknownWatchesAreNotFound) {
  const std::string unknown = base::NewUuidV4();
  Answer change = Call("GET", "/kv_buckets/b/watch/" + unknown + "/updates/" + base::NewUuidV4());
  EXPECT_EQ(change.status, 500);
  EXPECT_EQ(change.Json()["error"],
            "KV watch update not found. This is usually due to the buffer does not have the update anymore.");
  EXPECT_EQ(Call("GET", "/kv_buckets/b/watch/" + unknown + "/updates/not-a-uuid").status, 500);
  Answer clear = Call("PUT", "/kv_buckets/b/watch/" + unknown + "/updates/clear");
  EXPECT_EQ(clear.status, 500);
  EXPECT_EQ(clear.Json()["error"], "no watch updates for activityID \"" + unknown + "\"");
}

}  // namespace
}  // namespace zorv::kv
