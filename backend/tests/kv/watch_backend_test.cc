// Watches through the running backend: the updates socket, batching,
// reopening a socket for a running watch, and the ends of a watch.
#include <gtest/gtest.h>

#include <nats/nats.h>

#include "base/uuid.h"
#include "kv/backend_fixture.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "support/connected_services.h"

namespace zorv::kv {
namespace {

using testsupport::WsEvent;
using OrderedJson = nlohmann::ordered_json;

// Reads frames until `count` changes arrived; the frames as received.
std::vector<OrderedJson> FramesWithChanges(testsupport::WsClient& socket, size_t count) {
  std::vector<OrderedJson> frames;
  size_t seen = 0;
  while (seen < count) {
    OrderedJson frame = KvBackendTest::NextFrame(socket);
    // NextFrame gives something empty both for an empty frame and for no frame. Stopping here
    // keeps the loop from running on without progress; the caller then gets fewer changes than it
    // asked for.
    if (frame.empty()) {
      ADD_FAILURE() << "an empty frame after the history, or no frame, with " << seen << " of " << count;
      break;
    }
    // Whole frames are kept, so the result can hold more than "count" changes: asked for 2, frames
    // of 1 and 3 changes give 4.
    seen += frame.size();
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Every change of the frames, oldest first.
std::vector<OrderedJson> Chronological(const std::vector<OrderedJson>& frames) {
  std::vector<OrderedJson> changes;
  for (const auto& frame : frames) {
    // Frames arrive in order of time, but inside a frame the newest change is first. Reading each
    // one backwards turns revisions [2, 1] and [4, 3] into 1, 2, 3, 4.
    for (auto it = frame.rbegin(); it != frame.rend(); ++it) changes.push_back(*it);
  }
  return changes;
}

TEST_F(KvBackendTest, AWatchSendsPutsDeletesAndPurgesInOrder) {
  CreateBucket({{"history", 5}});
  const std::string tab = base::NewUuidV4();
  const std::string activity = StartWatch(tab);
  auto socket = OpenUpdates(activity);
  ASSERT_TRUE(socket);
  EXPECT_EQ(NextFrame(*socket), OrderedJson::array());  // the empty history

  const std::string key = "/kv_buckets/" + Bucket() + "/keys/door";
  ASSERT_EQ(Call("PUT", key, {{"value", "open"}}).status, 204);
  ASSERT_EQ(Call("PUT", key + "/delete").status, 204);
  // A purge rolls up the key's earlier messages, and the server's consumer
  // skips those it has not delivered yet: on a busy server a purge sent at
  // once can overtake the delete. So the purge waits for both.
  std::vector<OrderedJson> frames = FramesWithChanges(*socket, 2);
  ASSERT_EQ(Call("PUT", key + "/purge").status, 204);
  for (OrderedJson& frame : FramesWithChanges(*socket, 1)) frames.push_back(std::move(frame));

  std::vector<OrderedJson> changes = Chronological(frames);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0]["operation"], "KeyValuePutOp");
  EXPECT_EQ(changes[1]["operation"], "KeyValueDeleteOp");
  EXPECT_EQ(changes[2]["operation"], "KeyValuePurgeOp");
  // The order is judged by revision as well as by operation, since the stream numbers its messages
  // in the order it stores them.
  EXPECT_LT(changes[0]["revision"], changes[1]["revision"]);
  EXPECT_LT(changes[1]["revision"], changes[2]["revision"]);
  std::vector<std::string> keys;
  // The ordered JSON type keeps the fields as sent. A change carries the size of its value but not
  // the value itself, which is fetched by ID below.
  for (const auto& [name, value] : changes[0].items()) keys.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "key", "valueSize", "revision", "created", "delta", "operation"}));
  EXPECT_EQ(changes[0]["key"], "door");
  EXPECT_EQ(changes[0]["valueSize"], 4);

  // The change with its value, by its ID.
  auto one = Call("GET", "/kv_buckets/" + Bucket() + "/watch/" + activity + "/updates/" +
                             changes[0]["id"].get<std::string>());
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(Parse(one)["value"], "open");
  EXPECT_EQ(Parse(one)["language"], "plaintext");
}

TEST_F(KvBackendTest, TheThrottleCoalescesABurst) {
  CreateBucket();
  const std::string activity = StartWatch(base::NewUuidV4());
  auto socket = OpenUpdates(activity);
  ASSERT_TRUE(socket);
  // The empty history has to be read before the burst, because FramesWithChanges takes an empty
  // frame for a failure.
  EXPECT_EQ(NextFrame(*socket), OrderedJson::array());

  auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(conn.ok());
  auto js = natsutil::JetStreamContext::New(*conn);
  ASSERT_TRUE(js.ok());
  constexpr int kBurst = 60;
  // Each message has a key of its own, so the bucket's limit on messages per key drops none of
  // them and 60 changes can be expected.
  for (int i = 0; i < kBurst; ++i) {
    const std::string subject = "$KV." + Bucket() + ".k" + std::to_string(i);
    ASSERT_EQ(js_PublishAsync((*js)->raw(), subject.c_str(), "v", 1, nullptr), NATS_OK);
  }
  ASSERT_EQ(js_PublishAsyncComplete((*js)->raw(), nullptr), NATS_OK);

  std::vector<OrderedJson> frames = FramesWithChanges(*socket, kBurst);
  // How the burst is split depends on timing, so the test asks only that at least two changes
  // shared a frame.
  EXPECT_LT(frames.size(), static_cast<size_t>(kBurst)) << "every change came alone";
  std::vector<OrderedJson> changes = Chronological(frames);
  ASSERT_EQ(changes.size(), static_cast<size_t>(kBurst));
  // Strictly rising revisions across the frame borders, together with the count of 60, show that
  // no change was lost, repeated or moved.
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_LT(changes[i - 1]["revision"], changes[i]["revision"]);
}

TEST_F(KvBackendTest, ABatchKeepsItsNewestBufferSizeChanges) {
  CreateBucket();
  // The watch covers the keys matching ">" with a buffer size of 2, far below the burst of 60, so
  // batches have to be trimmed.
  const std::string activity = StartWatch(base::NewUuidV4(), ">", "2");
  auto socket = OpenUpdates(activity);
  ASSERT_TRUE(socket);
  EXPECT_EQ(NextFrame(*socket), OrderedJson::array());

  auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(conn.ok());
  auto js = natsutil::JetStreamContext::New(*conn);
  ASSERT_TRUE(js.ok());
  for (int i = 0; i < 60; ++i) {
    const std::string subject = "$KV." + Bucket() + ".k" + std::to_string(i);
    ASSERT_EQ(js_PublishAsync((*js)->raw(), subject.c_str(), "v", 1, nullptr), NATS_OK);
  }
  ASSERT_EQ(js_PublishAsyncComplete((*js)->raw(), nullptr), NATS_OK);
  // k59 is published last, so its revision marks the end of the burst. The number of changes
  // cannot serve for that here, since trimmed ones never arrive.
  const uint64_t last = Parse(Call("GET", "/kv_buckets/" + Bucket() + "/keys/k59"))["revision"];

  size_t received = 0;
  while (true) {
    OrderedJson frame = NextFrame(*socket);
    ASSERT_FALSE(frame.empty());
    EXPECT_LE(frame.size(), 2u);
    received += frame.size();
    // The newest change is at the front of a frame and survives the trimming, so the last revision
    // is sure to turn up at index 0.
    if (frame[0]["revision"] == last) break;
  }
  // Had nothing been dropped, the frames would add up to the full 60.
  EXPECT_LT(received, 60u) << "older changes of a batch were kept";
}

TEST_F(KvBackendTest, AWatchOutlivesItsSocketAndIsReopened) {
  CreateBucket();
  const std::string activity = StartWatch(base::NewUuidV4());
  auto first = OpenUpdates(activity);
  ASSERT_TRUE(first);
  EXPECT_EQ(NextFrame(*first), OrderedJson::array());
  ASSERT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/keys/a", {{"value", "1"}}).status, 204);
  EXPECT_EQ(FramesWithChanges(*first, 1)[0][0]["key"], "a");
  first->Close();
  // Waiting for the close makes sure that "b" is written while no socket is open, so it can reach
  // the second socket only because the watch kept running.
  EXPECT_EQ(first->WaitClosed().kind, WsEvent::Kind::kClosed);

  ASSERT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/keys/b", {{"value", "2"}}).status, 204);
  auto second = OpenUpdates(activity);
  ASSERT_TRUE(second);
  // The history comes first, newest first; "b" may still be on its way.
  std::vector<OrderedJson> changes = Chronological(FramesWithChanges(*second, 2));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]["key"], "a");
  EXPECT_EQ(changes[1]["key"], "b");

  // Clearing drops the kept changes, so the next socket starts with an empty history although "a"
  // and "b" are still in the bucket.
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + activity + "/updates/clear").status, 204);
  auto third = OpenUpdates(activity);
  ASSERT_TRUE(third);
  EXPECT_EQ(NextFrame(*third), OrderedJson::array());
}

TEST_F(KvBackendTest, ClosingTheTabStopsTheWatch) {
  CreateBucket();
  const std::string tab = base::NewUuidV4();
  const std::string activity = StartWatch(tab);
  auto socket = OpenUpdates(activity);
  ASSERT_TRUE(socket);
  EXPECT_EQ(NextFrame(*socket), OrderedJson::array());

  // The tab ID given to StartWatch is what ties the watch to this call; the activity ID is not
  // needed to end it.
  ASSERT_EQ(Call("PUT", "/activities/abort-for-tab/" + tab).status, 200);
  WsEvent closed = socket->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1011);
  // The watch is gone after the abort, so stopping it again finds nothing.
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + activity + "/stop").status, 404);
}

TEST_F(KvBackendTest, TheStopRouteStopsOnlyAWatchOfThisConnection) {
  CreateBucket();
  const std::string activity = StartWatch(base::NewUuidV4());
  auto socket = OpenUpdates(activity);
  ASSERT_TRUE(socket);
  EXPECT_EQ(NextFrame(*socket), OrderedJson::array());

  // Another connection's path does not reach this watch.
  const OrderedJson side = testsupport::UserPasswordSide(server_->url());
  // The second connection leads to the same server, so the bucket exists for it too and only the
  // connection ID in the path differs.
  auto other =
      http_->Request("POST", "/api/connections", OrderedJson{{"name", "other"}, {"work_connection", side}}.dump());
  ASSERT_TRUE(other.ok() && other->status == 200);
  const std::string other_id = OrderedJson::parse(other->body)["id"];
  auto foreign = http_->Request("PUT", "/api/connections/" + other_id + "/kv_buckets/" + Bucket() + "/watch/" +
                                           activity + "/stop");
  ASSERT_TRUE(foreign.ok());
  // The bucket and the activity ID are both right, yet the answer is the same 404 as for an
  // unknown ID in the next call.
  EXPECT_EQ(foreign->status, 404);
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + base::NewUuidV4() + "/stop").status, 404);

  // The 204 also proves that the foreign request did not stop the watch: a watch already ended
  // would answer 404, as in the test above.
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + activity + "/stop").status, 204);
  WsEvent closed = socket->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1011);
  // The close code is the same as for a watch that failed, so the empty reason is what tells a
  // requested stop from a failure.
  EXPECT_EQ(closed.close_reason, "");
}

// A watch whose consumer ends fails, and its socket says why; a stopped
// watch (above) ends without a reason.
TEST_F(KvBackendTest, AWatchWhoseConnectionClosesEndsWithWhy) {
  CreateBucket();
  auto socket = OpenUpdates(StartWatch(base::NewUuidV4()));
  ASSERT_TRUE(socket);
  EXPECT_EQ(NextFrame(*socket), OrderedJson::array());

  // Disconnecting closes the client connection under the running watch, which ends its consumer
  // without a stop request.
  ASSERT_EQ(Call("PUT", "/disconnect").status, 204);
  WsEvent closed = socket->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1011);
  // The expected reason takes its text from the NATS library, so the test does not depend on the
  // library's wording.
  EXPECT_EQ(closed.close_reason, std::string("Watch ended: ") + natsStatus_GetText(NATS_CONNECTION_CLOSED));
}

TEST_F(KvBackendTest, ASocketForAnUnknownWatchClosesWithPolicy) {
  CreateBucket();
  const std::string unknown = base::NewUuidV4();
  auto socket = OpenUpdates(unknown);
  // Opening the socket succeeds even for an unknown ID; the refusal comes afterwards as a close
  // code with a reason, which a client has to read there.
  ASSERT_TRUE(socket);
  WsEvent closed = socket->WaitClosed();
  EXPECT_EQ(closed.close_code, 1008);
  EXPECT_EQ(closed.close_reason, "no watch updates for activityID \"" + unknown + "\"");
  // "a..b" has an empty token in the middle. The start request itself is refused, so a bad filter
  // is reported over HTTP and not through a socket.
  auto refused = Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + base::NewUuidV4() + "/start?keys=a..b");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(Parse(refused)["error"], "nats: invalid key filter");
}

}  // namespace
}  // namespace zorv::kv
