// The bulk consumer sockets and the bulk deletion socket of the running
// backend against a real nats-server. nats-server 2.9 has no consumer pause:
// a test responder on the pause subject plays the 2.11 server's part.
#include <nats/nats.h>

#include <chrono>
#include <map>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "stream/stream_tools_fixture.h"
#include "support/eventually.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

// Answers $JS.API.CONSUMER.PAUSE.<stream>.* as a 2.11 server would, and
// refuses the consumer named `refused`.
class PauseTestResponder {
 public:
  // The object hands its own address to the callback, so it has to stay in place while the
  // subscription lives. The flush waits until the server has handled the subscription; without it
  // the first pause request could find nobody listening.
  PauseTestResponder(natsConnection* nc, const std::string& stream, std::string refused) : refused_(std::move(refused)) {
    natsConnection_Subscribe(&sub_, nc, ("$JS.API.CONSUMER.PAUSE." + stream + ".*").c_str(), &OnMsg, this);
    natsConnection_Flush(nc);
  }
  ~PauseTestResponder() { natsSubscription_Destroy(sub_); }

  std::multiset<std::string> Asked() {
    base::MutexLock lock(mu_);
    return asked_;
  }

 private:
  // The library calls this on a thread of its own and hands over the message, which has to be
  // destroyed here whichever reply was chosen.
  static void OnMsg(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    auto* self = static_cast<PauseTestResponder*>(closure);
    const std::string subject = natsMsg_GetSubject(msg);
    // The wildcard stands for the last token, so the name is what follows the last dot:
    // "$JS.API.CONSUMER.PAUSE.S.C13" gives "C13".
    const std::string consumer = subject.substr(subject.rfind('.') + 1);
    // Parses without exceptions, as none may escape through the calling C library. Bad JSON, an
    // empty body included, becomes a discarded value, which is not an object and so counts as a
    // resume below.
    Json request = Json::parse(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)), nullptr, false);
    Json reply;
    if (consumer == self->refused_) {
      reply = {{"error", {{"code", 500}, {"err_code", 10000}, {"description", "pause refused"}}}};
    } else {
      // A request without pause_until, or with the zero time, is a resume; any other value is a
      // pause and is echoed in the reply.
      const bool pause = request.is_object() && request.contains("pause_until") &&
                         request["pause_until"] != "0001-01-01T00:00:00Z";
      reply = {{"type", "io.nats.jetstream.api.v1.consumer_pause_response"}, {"paused", pause}};
      if (pause) reply["pause_until"] = request["pause_until"];
    }
    natsConnection_PublishString(nc, natsMsg_GetReply(msg), reply.dump().c_str());
    {
      base::MutexLock lock(self->mu_);
      self->asked_.insert(consumer);
    }
    natsMsg_Destroy(msg);
  }

  // Set before the constructor subscribes and not changed afterwards, so the callback reads it
  // without the lock.
  std::string refused_;
  natsSubscription* sub_ = nullptr;
  base::Mutex mu_;
  // Refused consumers are recorded too. A multiset keeps repeats, so a consumer asked twice would
  // show in the size.
  std::multiset<std::string> asked_ GUARDED_BY(mu_);
};

class BulkSocketsTest : public StreamToolsTest {
 protected:
  // Asks the server directly, not through the backend's routes. A failed ASSERT leaves this
  // helper, but the calling test runs on.
  void CreateConsumers(const std::string& stream, int count) {
    for (int i = 0; i < count; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "C%02d", i);
      auto created = Jsm().Request("CONSUMER.DURABLE.CREATE." + stream + "." + name,
                                   Json{{"stream_name", stream},
                                        {"config", {{"durable_name", name}, {"ack_policy", "explicit"}}}});
      ASSERT_TRUE(created.ok()) << created.error().message();
    }
  }
};

TEST_F(BulkSocketsTest, PauseAndResumeManyConsumersAgainstTestResponderSince29HasNoPause) {
  CreateStream({{"name", "S"}, {"subjects", {"s.>"}}, {"storage", "memory"}});
  CreateConsumers("S", 60);
  PauseTestResponder responder(Jsm().connection()->raw(), "S", "C13");

  // An empty name list selects all consumers of the stream, hence the total of 60 in the first
  // frame.
  SocketRun paused = RunSocket("/streams/S/consumers-pause-bulk",
                               R"({"pauseUntil":"2030-01-01T10:00:00.123Z","consumerNames":[],"skipPaused":false})");
  ASSERT_FALSE(paused.frames.empty());
  EXPECT_EQ(paused.frames[0], (Json{{"type", "info"}, {"totalConsumers", 60}}));
  const std::vector<Json> results = paused.Results();
  ASSERT_EQ(results.size(), 60u);
  // The check does not depend on the order of the results. Sixty results with sixty different
  // names mean that each consumer was reported exactly once.
  std::set<std::string> reported;
  for (const Json& result : results) {
    reported.insert(result["consumerName"].get<std::string>());
    // One refusal does not stop the run: C13 fails with the server's own words while the other 59
    // succeed.
    if (result["consumerName"] == "C13") {
      EXPECT_FALSE(result["success"].get<bool>());
      EXPECT_NE(result["error"].get<std::string>().find("pause refused"), std::string::npos) << result;
    } else {
      EXPECT_TRUE(result["success"].get<bool>()) << result;
      EXPECT_FALSE(result.contains("error")) << result;
    }
  }
  EXPECT_EQ(reported.size(), 60u);
  EXPECT_EQ(paused.end.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(paused.end.close_code, 1000);
  EXPECT_EQ(paused.end.close_reason, "done");
  EXPECT_EQ(responder.Asked().size(), 60u);

  // Unknown names are ignored; a name given twice counts once.
  SocketRun resumed = RunSocket("/streams/S/consumers-resume-bulk", R"({"consumerNames":["C01","NOPE","C01"]})");
  // Three names shrink to one, as the second C01 is a repeat and NOPE does not exist. That leaves
  // the info frame and one result.
  ASSERT_EQ(resumed.frames.size(), 2u);
  EXPECT_EQ(resumed.frames[0], (Json{{"type", "info"}, {"totalConsumers", 1}}));
  EXPECT_EQ(resumed.frames[1]["consumerName"], "C01");
  EXPECT_TRUE(resumed.frames[1]["success"].get<bool>()) << resumed.frames[1];
  EXPECT_EQ(resumed.end.close_code, 1000);

  // A body without consumerNames also means all consumers. The responder refuses C13 again here,
  // so this checks the number of results and not their success.
  SocketRun all = RunSocket("/streams/S/consumers-resume-bulk", "{}");
  ASSERT_FALSE(all.frames.empty());
  EXPECT_EQ(all.frames[0]["totalConsumers"], 60);
  EXPECT_EQ(all.Results().size(), 60u);
}

TEST_F(BulkSocketsTest, BadRequestsCloseWithTheirCodesBeforeAnyFrame) {
  CreateStream({{"name", "S"}, {"subjects", {"s.>"}}, {"storage", "memory"}});
  // The pause and resume sockets answer unusable messages with 1003. Unreadable messages on the
  // other two sockets, and a stream that cannot be found, end in 1011.
  struct Case {
    std::string path;
    std::string message;
    int code;
    std::string reason;
  } cases[] = {
      {"/streams/S/consumers-pause-bulk", "not json", 1003, "invalid JSON"},
      {"/streams/S/consumers-pause-bulk", R"({"pauseUntil":"tomorrow"})", 1003, "invalid pauseUntil format"},
      {"/streams/S/consumers-pause-bulk", R"({"pauseUntil":"2030-01-01T10:00:00Z","consumerNames":"C1"})", 1003,
       "invalid JSON"},
      {"/streams/S/consumers-resume-bulk", "[1,2]", 1003, "invalid JSON"},
      {"/streams/S/remove-peers", "not json", 1011, "internal error"},
      {"/bulk-delete", "not json", 1011, "internal error"},
      {"/bulk-delete", R"({"items":[{"id":1}]})", 1011, "internal error"},
      {"/streams/NOSUCH/consumers-resume-bulk", "{}", 1011,
       "failed to get stream consumers: stream not found (10059)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.message);
    SocketRun run = RunSocket(c.path, c.message);
    // Even the info frame must be absent, so the request has to be checked, and the consumers
    // listed, before the total is announced.
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.end.kind, WsEvent::Kind::kClosed);
    EXPECT_EQ(run.end.close_code, c.code);
    EXPECT_EQ(run.end.close_reason, c.reason);
  }
}

TEST_F(BulkSocketsTest, EmptyBulkDeleteAnswersZeroAndCloses) {
  SocketRun run = RunSocket("/bulk-delete", R"({"items":[]})");
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_EQ(run.frames[0], (Json{{"type", "info"}, {"totalItems", 0}}));
  EXPECT_EQ(run.end.close_code, 1000);
  EXPECT_EQ(run.end.close_reason, "operation completed");
}

// The 25 items are 20 plain streams, a key-value bucket, an object store and three that must fail
// without ending the run.
TEST_F(BulkSocketsTest, BulkDeleteOfStreamsBucketsAndStoresReportsEachItem) {
  Json items = Json::array();
  std::set<std::string> expected_deleted;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "DEL" + std::to_string(i);
    CreateStream({{"name", name}, {"subjects", {name + ".>"}}, {"storage", "memory"}});
    items.push_back({{"id", "s" + std::to_string(i)}, {"name", name}, {"type", "stream"}});
    expected_deleted.insert(name);
  }
  // The server knows a key-value bucket as a stream named KV_ plus the bucket's name. The request
  // says "cfg", so the backend has to add the prefix.
  CreateStream({{"name", "KV_cfg"},
                {"subjects", {"$KV.cfg.>"}},
                {"storage", "file"},
                {"max_msgs_per_subject", 1},
                {"allow_rollup_hdrs", true},
                {"deny_delete", true},
                {"allow_direct", true},
                {"discard", "new"}});
  CreateStream({{"name", "OBJ_files"},
                {"subjects", {"$O.files.C.>", "$O.files.M.>"}},
                {"storage", "file"},
                {"allow_rollup_hdrs", true},
                {"allow_direct", true},
                {"discard", "new"}});
  items.push_back({{"id", "kv"}, {"name", "cfg"}, {"type", "kv"}});
  items.push_back({{"id", "obj"}, {"name", "files"}, {"type", "objectstore"}});
  items.push_back({{"id", "odd"}, {"name", "DEL0"}, {"type", "bucket"}});
  items.push_back({{"id", "gone"}, {"name", "MISSING"}, {"type", "stream"}});
  items.push_back({{"id", "nokv"}, {"name", "missing"}, {"type", "kv"}});

  SocketRun run = RunSocket("/bulk-delete", Json{{"items", items}}.dump());
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames[0], (Json{{"type", "info"}, {"totalItems", 25}}));
  // Keyed by id, so the order of the results does not matter; 25 keys show that no item went
  // unanswered.
  std::map<std::string, Json> by_id;
  for (const Json& result : run.Results()) by_id[result["id"].get<std::string>()] = result;
  ASSERT_EQ(by_id.size(), 25u);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(by_id["s" + std::to_string(i)]["success"].get<bool>());
  EXPECT_TRUE(by_id["kv"]["success"].get<bool>()) << by_id["kv"];
  EXPECT_TRUE(by_id["obj"]["success"].get<bool>()) << by_id["obj"];
  EXPECT_EQ(by_id["odd"]["error"], "unsupported item type: bucket");
  EXPECT_EQ(by_id["odd"]["itemType"], "bucket");
  EXPECT_FALSE(by_id["gone"]["success"].get<bool>());
  EXPECT_NE(by_id["gone"]["error"].get<std::string>().find("stream not found"), std::string::npos);
  EXPECT_FALSE(by_id["nokv"]["success"].get<bool>());
  EXPECT_EQ(run.end.close_code, 1000);
  EXPECT_EQ(run.end.close_reason, "operation completed");

  // What was reported deleted is gone on the server, and nothing else.
  for (const std::string& name : expected_deleted) EXPECT_FALSE(StreamExists(name)) << name;
  EXPECT_FALSE(StreamExists("KV_cfg"));
  EXPECT_FALSE(StreamExists("OBJ_files"));
}

// The search goes on one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". The log messages searched for here cannot overlap themselves.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The client sends its request and drops the connection at once. However
// far the deletion got, each item is logged deleted exactly when it is
// gone from the server, and skipped exactly when it is still there.
TEST_F(BulkSocketsTest, ClientThatLeavesStopsTheDeletionAndTheLogTellsWhatWasDone) {
  // The log may hold lines of earlier work. Cutting it at this length leaves just what came after,
  // which relies on the log only growing.
  const std::string before = backend_->AppLog();
  Json items = Json::array();
  for (int i = 0; i < 60; ++i) {
    const std::string name = "LEAVE" + std::to_string(i);
    CreateStream({{"name", name}, {"subjects", {name + ".>"}}, {"storage", "memory"}});
    items.push_back({{"id", std::to_string(i)}, {"name", name}, {"type", "stream"}});
  }
  WsConnectResult connected = WsClient::Connect(backend_->port(), base_ + "/bulk-delete");
  ASSERT_TRUE(connected.client);
  ASSERT_TRUE(connected.client->SendText(Json{{"items", items}}.dump()));
  connected.client->Drop();

  std::string log;
  // The backend works on after the client has gone, so counting has to wait for its last line. The
  // lambda leaves the text it matched in log, which is counted below.
  ASSERT_TRUE(Eventually(std::chrono::seconds(15), "the deletion's last log line", [&] {
    log = backend_->AppLog().substr(before.size());
    return log.find("Bulk delete operation completed") != std::string::npos;
  })) << log;
  size_t gone = 0;
  for (int i = 0; i < 60; ++i) gone += StreamExists("LEAVE" + std::to_string(i)) ? 0 : 1;
  // If 23 of the 60 streams are gone, the log must have 23 deleted lines and 37 skipped ones. Any
  // split passes, as the test cannot know how far the deletion gets.
  EXPECT_EQ(CountOf(log, "Successfully deleted item"), gone);
  EXPECT_EQ(CountOf(log, "Item not deleted: the client closed the socket first"), 60 - gone);
}

}  // namespace
}  // namespace zorv::testsupport
